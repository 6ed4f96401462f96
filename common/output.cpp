/*
 * Writes text in a loop until all of it is out, retrying on EINTR and stopping silently on any
 * other failure or zero-byte write.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>

namespace lumora {

void write_best_effort(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace lumora
