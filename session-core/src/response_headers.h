#pragma once

#include <array>
#include <span>
#include <string_view>

#include "http_date.h"
#include "static_files.h"

namespace lumora::core {

struct HeaderField {
  std::string_view name;  // lower case, as HTTP/2 requires and HTTP/1.1 allows
  std::string_view value;
};

// The header fields of a response, rendered once and written by either protocol.
// Views point into this object, which must outlive their use.
class ResponseHeaders {
 public:
  explicit ResponseHeaders(const FileResponse& response);
  ResponseHeaders(const ResponseHeaders&) = delete;
  ResponseHeaders& operator=(const ResponseHeaders&) = delete;

  std::span<const HeaderField> fields() const { return {fields_.data(), count_}; }

 private:
  void add(std::string_view name, std::string_view value) { fields_[count_++] = {name, value}; }

  std::array<HeaderField, 7> fields_;
  size_t count_ = 0;
  char date_[kHttpDateLength];
  char last_modified_[kHttpDateLength];
  char content_length_[24];
  char content_range_[72];
};

}  // namespace lumora::core
