#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora::json {

// An untyped JSON value. Numbers keep the kind they were read as: an unsigned integer, a
// negative integer, or a float (anything with a fraction or exponent, "-0", or too large).
// Objects that parse() makes hold their members in ascending byte order of the keys, each
// key once with the last value given for it; objects built in code keep the order given.
// A member of an object; a template only so that it can hold the Value it is part of.
template <class V>
struct BasicMember {
  std::string key;
  V value;
  friend bool operator==(const BasicMember&, const BasicMember&) = default;
};

class Value {
 public:
  using Member = BasicMember<Value>;
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value);
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I value);
  Value(double value);
  Value(std::string value);
  Value(std::string_view value);
  Value(const char* value);
  Value(Array value);
  Value(Object value);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Each accessor requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The member's value, or nullptr when this is not an object or has no such member.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

inline Value::Value(bool value) : data_(value) {}
template <std::integral I>
requires(!std::same_as<I, bool>) Value::Value(I value) {
  if constexpr (std::signed_integral<I>) {
    if (value < 0) {
      data_ = static_cast<std::int64_t>(value);
      return;
    }
  }
  data_ = static_cast<std::uint64_t>(value);
}
inline Value::Value(double value) : data_(value) {}
inline Value::Value(std::string value) : data_(std::move(value)) {}
inline Value::Value(std::string_view value) : data_(std::string(value)) {}
inline Value::Value(const char* value) : data_(std::string(value)) {}
inline Value::Value(Array value) : data_(std::move(value)) {}
inline Value::Value(Object value) : data_(std::move(value)) {}

// The members in ascending byte order of their keys; of a repeated key the last one stays.
Value::Object unique_keys_in_order(Value::Object members);

// Reads exactly one JSON value from the text (white space around it allowed); throws Error
// with the reader's message and position.
Value parse(std::string_view text);

// How a value shows in "invalid type: …": null, boolean `true`, integer `5`,
// floating point `2.5`, string "…", sequence, map.
std::string describe_unexpected(const Value& value);

}  // namespace lumora::json
