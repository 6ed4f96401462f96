#pragma once

#include <string_view>

namespace lumora {

// Writes all of `text` to `fd`, retrying short writes; errors are dropped, because there is
// nowhere left to report them (log lines, help texts, error reports).
void write_best_effort(int fd, std::string_view text);

}  // namespace lumora
