#include "descriptor_reserve.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace lumora::core {

DescriptorReserve::DescriptorReserve() : first_reserved_(INT_MAX) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  first_reserved_ = static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, INT_MAX));
}

bool DescriptorReserve::reached(int open) const {
  const int lowest_free = ::fcntl(open, F_DUPFD_CLOEXEC, 0);
  if (lowest_free < 0) return true;
  ::close(lowest_free);
  return taken_by(lowest_free);
}

}  // namespace lumora::core
