#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/json_record.h"
#include "common/json_value.h"

namespace lumora::json {

namespace detail {

// Text being written. indent < 0 writes compactly; a `level` is a nesting depth.
struct Writer {
  std::string out;
  int indent;

  void string(std::string_view text);
  void value(const Value& value, int level);
  // "name": before a member's value.
  void key(std::string_view name);
  // An array's or object's brackets, and what comes before each item: a comma after the
  // first, and a line of its own when indenting.
  void open(char bracket) { out += bracket; }
  void item(size_t index, int level);
  void close(char bracket, size_t count, int level);
};

// A typed value written as its untyped form would be, without building that form: records
// and their lists, large as they may be, are not held twice.
template <class T>
void write_typed(Writer& writer, const T& value, int level) {
  if constexpr (std::is_same_v<T, Value>) {
    writer.value(value, level);
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(value);
  } else if constexpr (IsVector<T>::value) {
    writer.open('[');
    for (size_t i = 0; i < value.size(); ++i) {
      writer.item(i, level);
      write_typed(writer, value[i], level + 1);
    }
    writer.close(']', value.size(), level);
  } else if constexpr (IsStringMap<T>::value) {
    writer.open('{');
    size_t i = 0;
    for (const auto& [key, member] : value) {
      writer.item(i++, level);
      writer.key(key);
      write_typed(writer, member, level + 1);
    }
    writer.close('}', value.size(), level);
  } else if constexpr (Recorded<T>) {
    const auto rec = json_record(static_cast<const T*>(nullptr));
    writer.open('{');
    for_each_field(rec.fields, [&](size_t i, const auto& field) {
      writer.item(i, level);
      writer.key(field.name);
      write_typed(writer, value.*field.member, level + 1);
    });
    writer.close('}', std::tuple_size_v<decltype(rec.fields)>, level);
  } else {
    writer.value(to_value(value), level);
  }
}

}  // namespace detail

// A value, untyped or typed, as JSON text. No white space anywhere: {"a":1,"b":[]}
template <class T>
std::string write_compact(const T& value) {
  detail::Writer writer{{}, -1};
  detail::write_typed(writer, value, 0);
  return std::move(writer.out);
}
// Two spaces per level, ": " after keys, "{}" and "[]" when empty, no final line break.
template <class T>
std::string write_pretty(const T& value) {
  detail::Writer writer{{}, 2};
  detail::write_typed(writer, value, 0);
  return std::move(writer.out);
}

// Strings: only '"', '\\' and the bytes 0x00-0x1F are escaped (\b \t \n \f \r, else
// \u00xx in lower-case hex); everything else, non-ASCII included, is written as is.
// Floats are written in their shortest form that reads back the same (1.0, 2.5, 1e20).
std::string format_float(double value);

}  // namespace lumora::json
