#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "byte_range.h"
#include "common/unique_fd.h"
#include "conditional_request.h"

namespace lumora::core {

// The parts of a request that decide its response; empty views stand for absent headers.
struct FileRequest {
  std::string_view method;
  std::string_view path;  // of the target, as received but without the query
  std::string_view range;
  Conditions conditions;
};

// A response of the web root, the same for HTTP/1.1 and HTTP/2.
struct FileResponse {
  unsigned status = 200;
  std::string_view text_body;     // the fixed texts of 403, 405 and 500
  std::string_view content_type;  // empty: no Content-Type
  UniqueFd file;                  // open when the body comes from a file
  uint64_t body_offset = 0;       // of the file part sent
  uint64_t body_length = 0;       // of the file part sent
  uint64_t file_size = 0;
  std::optional<std::time_t> last_modified;
  ByteRange::Kind range = ByteRange::Kind::WholeFile;  // which Content-Range, if any
  bool describes_file = false;  // Accept-Ranges and Last-Modified go with a file's body

  uint64_t content_length() const { return file ? body_length : text_body.size(); }
};

// The static-directory rules: GET only, the path decoded and kept below `web_root`,
// index.html for directories, conditional and range requests. Opening and fstat(2) run
// inline: on files the page cache holds they cost less than a hop to another thread.
FileResponse serve_file(const std::string& web_root, const FileRequest& request);

}  // namespace lumora::core
