#pragma once

#include <string>

#include "common/json_record.h"
#include "common/json_value.h"

namespace lumora::json {

// No white space anywhere: {"a":1,"b":[]}
std::string write_compact(const Value& value);
// Two spaces per level, ": " after keys, "{}" and "[]" when empty, no final line break.
std::string write_pretty(const Value& value);

template <class T>
std::string write_compact(const T& value) {
  return write_compact(to_value(value));
}
template <class T>
std::string write_pretty(const T& value) {
  return write_pretty(to_value(value));
}

// Strings: only '"', '\\' and the bytes 0x00-0x1F are escaped (\b \t \n \f \r, else
// \u00xx in lower-case hex); everything else, non-ASCII included, is written as is.
// Floats are written in their shortest form that reads back the same (1.0, 2.5, 1e20).
std::string format_float(double value);

}  // namespace lumora::json
