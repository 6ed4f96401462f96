#pragma once

#include <cstdint>
#include <string_view>

namespace lumora::core {

// What the first range of a `Range` header asks of a file of a given size.
struct ByteRange {
  enum class Kind {
    WholeFile,      // no usable header, or a range that covers the whole file
    Partial,        // bytes `first` to `last`, both included
    Unsatisfiable,  // the range starts at or past the end
  };
  Kind kind = Kind::WholeFile;
  uint64_t first = 0;
  uint64_t last = 0;
};

// Only the first range of a "bytes=" header counts; a header that cannot be read is ignored.
ByteRange first_byte_range(std::string_view header, uint64_t file_size);

}  // namespace lumora::core
