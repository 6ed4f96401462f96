/*
 * Works out which descriptors to keep free for the files that connections open. Both the
 * constructor and reached find the lowest free descriptor by duplicating an open one.
 */
#include "descriptor_reserve.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace lumora::core {

namespace {

// The lowest descriptor not in use, found by copying `open`; -1 when none is free.
int lowest_free(int open) {
  // F_DUPFD with a minimum of 0 returns the lowest free number. The copy is closed at once, so
  // only its number is used.
  const int copy = ::fcntl(open, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) ::close(copy);
  return copy;
}

}  // namespace

DescriptorReserve::DescriptorReserve(int open) : first_reserved_(INT_MAX) {
  rlimit limit{};
  // When the limit is unknown or unlimited, first_reserved_ stays INT_MAX, so taken_by is never
  // true.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  limit_ = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
  const int in_use = lowest_free(open);
  if (in_use < 0) return;
  // Example: with a limit of 1024 and 10 as the lowest free descriptor, the reserve starts at 10 +
  // 507 = 517. With a limit of 11 it starts at 11.
  first_reserved_ = in_use + std::max(1, static_cast<int>((limit_ - in_use) / 2));
}

bool DescriptorReserve::reached(int open) const {
  const int free = lowest_free(open);
  return free < 0 || taken_by(free);
}

}  // namespace lumora::core
