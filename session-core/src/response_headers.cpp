/*
 * Builds the header fields for a file response in a fixed array. Numbers and dates are rendered
 * into the object's own buffers, so each field value is a view into the object.
 */
#include "response_headers.h"

#include <charconv>
#include <chrono>

namespace lumora::core {

namespace {

// Every response carries a Date; formatting it once a second per thread is enough.
void current_http_date(char* out) {
  // The cache is per thread, so there is no locking; the -1 start makes the first call format a
  // date.
  thread_local std::time_t cached_second = -1;
  thread_local char cached[kHttpDateLength];
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != cached_second) {
    format_http_date(now, cached);
    cached_second = now;
  }
  std::copy(cached, cached + kHttpDateLength, out);
}

char* write_number(char* out, char* end, uint64_t value) {
  return std::to_chars(out, end, value).ptr;
}

}  // namespace

ResponseHeaders::ResponseHeaders(const FileResponse& response) {
  if (!response.content_type.empty()) add("content-type", response.content_type);
  // A 304 carries no content-length.
  if (response.status != 304) {
    const char* end =
        write_number(content_length_, std::end(content_length_), response.content_length());
    add("content-length", {content_length_, static_cast<size_t>(end - content_length_)});
  }
  if (response.range != ByteRange::Kind::WholeFile) {
    char* out = content_range_;
    char* const limit = std::end(content_range_);
    constexpr std::string_view kUnit = "bytes ";
    out = std::copy(kUnit.begin(), kUnit.end(), out);
    if (response.range == ByteRange::Kind::Partial) {
      out = write_number(out, limit, response.body_offset);
      *out++ = '-';
      out = write_number(out, limit, response.body_offset + response.body_length - 1);
    } else {
      *out++ = '*';
    }
    *out++ = '/';
    out = write_number(out, limit, response.file_size);
    add("content-range", {content_range_, static_cast<size_t>(out - content_range_)});
  }
  // Only responses marked as describing a file advertise ranges and a modification time.
  if (response.describes_file) {
    add("accept-ranges", "bytes");
    if (response.last_modified) {
      format_http_date(*response.last_modified, last_modified_);
      add("last-modified", {last_modified_, kHttpDateLength});
    }
  }
  current_http_date(date_);
  add("date", {date_, kHttpDateLength});
}

}  // namespace lumora::core
