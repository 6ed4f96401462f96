#pragma once

#include <string>
#include <string_view>

namespace lumora::core {

// What a request target says about the file it wants, before the file system is asked.
struct RequestPath {
  enum class Outcome {
    Ok,               // `relative` is the decoded path to join to the web root
    NotUtf8,          // the decoded path is not UTF-8
    RejectedSegment,  // `relative` is the segment that starts with ".." or holds a backslash
  };
  Outcome outcome = Outcome::Ok;
  std::string relative;
};

// The path of a request target, without its query: what the access log shows and what
// names the file.
std::string_view path_of_target(std::string_view target);

// A request's path (path_of_target), percent-decoded and checked segment by segment. A
// segment starting with ".." is refused, so the path cannot climb above the root; "." and
// empty segments stay, as the file system ignores them (a trailing one still asks for a
// directory, so "/index.html/" cannot name the file).
RequestPath decode_request_path(std::string_view path);

}  // namespace lumora::core
