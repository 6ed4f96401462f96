#pragma once

#include <string_view>

namespace lumora::core {

// The media type for a file name's extension, without parameters;
// "application/octet-stream" when the extension is unknown.
std::string_view mime_type_for(std::string_view file_name);

}  // namespace lumora::core
