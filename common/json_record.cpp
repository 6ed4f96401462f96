/*
 * Converts a parsed number into the integer or float kind a typed reader asks for, with errors
 * that tell a wrong kind from a value out of range, and reads the tag of an internally tagged
 * union. read_tagged_content accepts the union as an object, with the tag member anywhere, or as
 * an array with the tag first. It returns the tag's index in the known list and buffers the rest
 * as a Value, which the alternative is read from afterwards.
 */
#include "common/json_record.h"

#include <algorithm>
#include <limits>

namespace lumora::json::detail {
namespace {

// The known tags as an error names them: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> tags) {
  auto quoted = [](std::string_view tag) { return "`" + std::string(tag) + "`"; };
  if (tags.size() == 1) return quoted(tags[0]);
  if (tags.size() == 2) return quoted(tags[0]) + " or " + quoted(tags[1]);
  std::string text = "one of ";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ", ";
    text += quoted(tags[i]);
  }
  return text;
}

}  // namespace

std::uint64_t unsigned_from(Deserializer& d, const Value& number) {
  if (number.kind() == Value::Kind::Unsigned) return number.as_unsigned();
  // A negative integer has the right kind but the wrong range, so it is an invalid value; a float
  // or any other kind is an invalid type.
  const char* problem = number.kind() == Value::Kind::Signed ? "invalid value: " : "invalid type: ";
  throw d.error_here(std::string(problem) + describe_unexpected(number) + ", expected u64");
}

std::int64_t signed_from(Deserializer& d, const Value& number) {
  if (number.kind() == Value::Kind::Signed) return number.as_signed();
  if (number.kind() != Value::Kind::Unsigned) {
    throw d.error_here("invalid type: " + describe_unexpected(number) + ", expected i64");
  }
  // Values above 2^63-1, such as 9223372036854775808, are reported instead of wrapping to a
  // negative number.
  if (number.as_unsigned() > std::numeric_limits<std::int64_t>::max()) {
    throw d.error_here("invalid value: " + describe_unexpected(number) + ", expected i64");
  }
  return static_cast<std::int64_t>(number.as_unsigned());
}

double float_from(const Value& number) {
  switch (number.kind()) {
    // Integers are widened, and above 2^53 the double may round to a nearby value.
    case Value::Kind::Unsigned: return static_cast<double>(number.as_unsigned());
    case Value::Kind::Signed: return static_cast<double>(number.as_signed());
    default: return number.as_float();
  }
}

std::string invalid_length(size_t found, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

// The tag is checked as soon as it is read, where the reader stands; the other members are
// kept as they came (repeated keys included) for the alternative's record to read.
std::pair<size_t, Value> read_tagged_content(Deserializer& d, std::string_view tag_member,
                                             std::string_view name,
                                             std::span<const std::string_view> tags) {
  const std::string missing_tag = "missing field `" + std::string(tag_member) + "`";
  // Maps the tag to its position, so with tags {"a", "b"} the tag "b" gives 1; the reader that
  // read the tag raises the unknown-tag error.
  auto read_tag = [&](Deserializer& tag_reader) -> size_t {
    const std::string tag = tag_reader.read_string("variant identifier");
    const auto known = std::find(tags.begin(), tags.end(), tag);
    if (known == tags.end())
      throw tag_reader.error_here("unknown variant `" + tag + "`, expected " + one_of(tags));
    return known - tags.begin();
  };
  size_t index = 0;
  Value content;
  d.read_struct(
      "internally tagged enum " + std::string(name),
      [&](MapAccess& map) {
        std::optional<size_t> tag;
        Value::Object members;
        while (std::optional<std::string> key = map.next_key()) {
          if (*key != tag_member) {
            // Repeated keys are kept so that the alternative's own record reading sees them and
            // reports a duplicate field.
            members.push_back({std::move(*key), map.value().read_value(true)});
            continue;
          }
          // A second tag member is refused even when it names the same alternative.
          if (tag) throw Error("duplicate field `" + std::string(tag_member) + "`");
          tag = read_tag(map.value());
        }
        if (!tag) throw Error(missing_tag);
        index = *tag;
        content = std::move(members);
      },
      [&](SeqAccess& seq) {
        // In the array form the tag is the first element, so an empty array has none.
        if (!seq.next()) throw Error(missing_tag);
        index = read_tag(seq.element());
        Value::Array rest;
        while (seq.next()) rest.push_back(seq.element().read_value(true));
        content = std::move(rest);
      });
  return {index, std::move(content)};
}

}  // namespace lumora::json::detail
