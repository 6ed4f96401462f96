// Typed reading from an untyped value: no positions, and a repeated key in an object is
// whatever the value holds.
#include <type_traits>

#include "common/json_deserializer.h"

namespace lumora::json {
namespace {

// Builds messages such as "invalid type: integer `5`, expected a string".
std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

// The value as the untyped reader makes it: every object's keys in order, each once.
Value without_repeated_keys(const Value& value) {
  if (value.is_array()) {
    Value::Array elements;
    for (const Value& element : value.as_array()) {
      elements.push_back(without_repeated_keys(element));
    }
    return elements;
  }
  if (!value.is_object()) return value;
  Value::Object members;
  for (const Value::Member& member : value.as_object()) {
    members.push_back({member.key, without_repeated_keys(member.value)});
  }
  // Scalars were returned as copies above; arrays and objects are rebuilt, and each object's keys
  // are sorted with the last repeated value kept.
  return unique_keys_in_order(std::move(members));
}

// Over a `const Value` it copies strings out; over a `Value` it takes them.
template <class V>
class ValueDeserializer final : public Deserializer {
 public:
  // Holds a reference, so the value must outlive this deserializer and every accessor made from
  // it.
  ValueDeserializer(V& value, LeftoverElements leftover) : value_(value), leftover_(leftover) {}

  std::string read_string(std::string_view expected) override {
    if (!value_.is_string()) throw Error(invalid_type(value_, expected));
    if constexpr (std::is_const_v<V>) {
      return value_.as_string();
    } else {
      // Moves the string out, which leaves the Value's own string moved-from.
      return std::move(value_.as_string());
    }
  }
  bool read_bool(std::string_view expected) override {
    if (value_.kind() != Value::Kind::Bool) throw Error(invalid_type(value_, expected));
    return value_.as_bool();
  }
  Value read_number(std::string_view expected) override {
    const Value::Kind kind = value_.kind();
    if (kind != Value::Kind::Unsigned && kind != Value::Kind::Signed &&
        kind != Value::Kind::Float) {
      throw Error(invalid_type(value_, expected));
    }
    // Returns the number with its kind unchanged, so the caller chooses how to convert Unsigned,
    // Signed or Float.
    return value_;
  }
  // Only reports whether the value is null; there is no position to advance.
  bool take_null() override { return value_.is_null(); }
  Value read_value(bool keep_repeated_keys) override {
    // With repeated keys kept, the value is copied as it is, member order included; otherwise it
    // is normalised like parsed text.
    return keep_repeated_keys ? value_ : without_repeated_keys(value_);
  }
  void skip_value() override {}

  void read_seq(std::string_view expected, const std::function<void(SeqAccess&)>& visit) override;
  void read_map(std::string_view expected, const std::function<void(MapAccess&)>& visit) override;
  void read_struct(std::string_view expected, const std::function<void(MapAccess&)>& visit_map,
                   const std::function<void(SeqAccess&)>& visit_seq) override {
    // An object is read by member name and an array by position, so a struct can arrive in either
    // form.
    if (value_.is_object()) return read_map(expected, visit_map);
    if (value_.is_array()) return read_seq(expected, visit_seq);
    throw Error(invalid_type(value_, expected));
  }
  // An untyped value carries no text positions, so the error has only the message.
  Error error_here(std::string message) const override { return Error(std::move(message)); }

 private:
  V& value_;
  LeftoverElements leftover_;
};

// The parts of a value, as const as the value.
template <class V>
using ArrayOf = std::conditional_t<std::is_const_v<V>, const Value::Array, Value::Array>;
template <class V>
using ObjectOf = std::conditional_t<std::is_const_v<V>, const Value::Object, Value::Object>;

template <class V>
class ValueSeqAccess final : public SeqAccess {
 public:
  ValueSeqAccess(ArrayOf<V>& elements, LeftoverElements leftover)
      : elements_(elements), leftover_(leftover) {}

  bool next() override {
    if (taken_ == elements_.size()) return false;
    // emplace destroys the previous element's deserializer, so a reference from element() is only
    // good until the next call to next().
    current_.emplace(elements_[taken_++], leftover_);
    return true;
  }
  Deserializer& element() override { return *current_; }
  // Counts the elements handed out; read_seq compares it with the array size after the visitor
  // returns.
  size_t taken() const { return taken_; }

 private:
  ArrayOf<V>& elements_;
  LeftoverElements leftover_;
  size_t taken_ = 0;
  std::optional<ValueDeserializer<V>> current_;
};

template <class V>
class ValueMapAccess final : public MapAccess {
 public:
  ValueMapAccess(ObjectOf<V>& members, LeftoverElements leftover)
      : members_(members), leftover_(leftover) {}

  std::optional<std::string> next_key() override {
    if (taken_ == members_.size()) return std::nullopt;
    auto& member = members_[taken_++];
    // The member's deserializer is set before the key is returned, so value() belongs to the key
    // from the latest next_key().
    current_.emplace(member.value, leftover_);
    return member.key;
  }
  Deserializer& value() override { return *current_; }

 private:
  ObjectOf<V>& members_;
  LeftoverElements leftover_;
  size_t taken_ = 0;
  std::optional<ValueDeserializer<V>> current_;
};

template <class V>
void ValueDeserializer<V>::read_seq(std::string_view expected,
                                    const std::function<void(SeqAccess&)>& visit) {
  if (!value_.is_array()) throw Error(invalid_type(value_, expected));
  ArrayOf<V>& elements = value_.as_array();
  ValueSeqAccess<V> seq(elements, leftover_);
  visit(seq);
  // next() returns false at the end, so the visitor can never take more elements than there are;
  // fewer is an error. With 3 elements and 2 taken the message is "invalid length 3, expected 2
  // elements in sequence", or "expected fewer elements in array" in the other mode.
  if (seq.taken() == elements.size()) return;
  const std::string length = "invalid length " + std::to_string(elements.size()) + ", expected ";
  if (leftover_ == LeftoverElements::FewerElementsInArray) {
    throw Error(length + "fewer elements in array");
  }
  throw Error(length + std::to_string(seq.taken()) +
              (seq.taken() == 1 ? " element in sequence" : " elements in sequence"));
}

template <class V>
void ValueDeserializer<V>::read_map(std::string_view expected,
                                    const std::function<void(MapAccess&)>& visit) {
  if (!value_.is_object()) throw Error(invalid_type(value_, expected));
  // Members the visitor never asks for raise no error here, unlike leftover array elements.
  ValueMapAccess<V> map(value_.as_object(), leftover_);
  visit(map);
}

}  // namespace

void read_from_value(const Value& value, LeftoverElements leftover,
                     const std::function<void(Deserializer&)>& read) {
  // Reads through a const value, so strings are copied and the value is left as it was.
  ValueDeserializer<const Value> d(value, leftover);
  read(d);
}

void read_from_value(Value&& value, LeftoverElements leftover,
                     const std::function<void(Deserializer&)>& read) {
  // Reads through a non-const value, so read_string can move strings out of the caller's value.
  ValueDeserializer<Value> d(value, leftover);
  read(d);
}

}  // namespace lumora::json
