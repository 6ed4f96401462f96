#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_error.h"
#include "common/json_value.h"

namespace lumora::json {

class SeqAccess;
class MapAccess;

// Where typed readers take their values from: the text itself, read in one streaming pass
// so that errors carry the position where reading stopped, or an untyped value (no
// positions). `expected` names what the caller wanted, for "invalid type: …, expected …".
// Errors are thrown as Error. An Error that a visit of read_seq, read_map or read_struct
// throws without a position is placed, in text, after that array's or object's closing
// bracket; error_here() places one where reading stands.
class Deserializer {
 public:
  virtual ~Deserializer() = default;

  virtual std::string read_string(std::string_view expected) = 0;
  virtual bool read_bool(std::string_view expected) = 0;
  // A number of any kind, as read.
  virtual Value read_number(std::string_view expected) = 0;
  // True, with the null taken, when the next value is null.
  virtual bool take_null() = 0;
  // Any value; with keep_repeated_keys an object keeps every member as it came.
  virtual Value read_value(bool keep_repeated_keys = false) = 0;
  // Reads a value only for its syntax.
  virtual void skip_value() = 0;

  virtual void read_seq(std::string_view expected,
                        const std::function<void(SeqAccess&)>& visit) = 0;
  virtual void read_map(std::string_view expected,
                        const std::function<void(MapAccess&)>& visit) = 0;
  // An object, or an array (the sequence form); anything else is an invalid type.
  virtual void read_struct(std::string_view expected,
                           const std::function<void(MapAccess&)>& visit_map,
                           const std::function<void(SeqAccess&)>& visit_seq) = 0;

  // An error placed where reading stands now (after the value just read).
  virtual Error error_here(std::string message) const = 0;
};

class SeqAccess {
 public:
  virtual ~SeqAccess() = default;
  // True when another element follows; read it through element() before calling again.
  virtual bool next() = 0;
  virtual Deserializer& element() = 0;
};

class MapAccess {
 public:
  virtual ~MapAccess() = default;
  // The next key, or nothing at the end of the object; read its value through value().
  virtual std::optional<std::string> next_key() = 0;
  virtual Deserializer& value() = 0;
};

// What "invalid length N, expected …" says when a sequence read from a value has elements
// left over: "fewer elements in array" for a plain untyped value, "K elements in sequence"
// for the buffered content of a tagged union.
enum class LeftoverElements { FewerElementsInArray, ElementsInSequence };

// Runs `read` on a deserializer over the text, then requires nothing but white space after.
void read_text(std::string_view text, const std::function<void(Deserializer&)>& read);
// Runs `read` on a deserializer over the value.
void read_from_value(const Value& value, LeftoverElements leftover,
                     const std::function<void(Deserializer&)>& read);
// The same, taking the value's strings rather than copying them.
void read_from_value(Value&& value, LeftoverElements leftover,
                     const std::function<void(Deserializer&)>& read);

}  // namespace lumora::json
