/*
 * Gives JSON values member lookup, key normalisation, equality and the short description used in
 * "invalid type" messages. An object is a vector of members, so lookup scans it and normalisation
 * sorts it.
 */
#include "common/json_value.h"

#include <algorithm>

#include "common/debug_text.h"
#include "common/json_writer.h"

namespace lumora::json {

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const Member& member : as_object()) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

Value::Object unique_keys_in_order(Value::Object members) {
  // The sort is stable, so a later member with the same key stays later and its value overwrites
  // the earlier one: a:2, b:1, a:5 becomes a:5, b:1.
  std::stable_sort(members.begin(), members.end(),
                   [](const Value::Member& a, const Value::Member& b) { return a.key < b.key; });
  Value::Object unique;
  for (Value::Member& member : members) {
    if (!unique.empty() && unique.back().key == member.key) {
      unique.back().value = std::move(member.value);
    } else {
      unique.push_back(std::move(member));
    }
  }
  return unique;
}

bool operator==(const Value& a, const Value& b) {
  // Compares the kind first, then the content, so 1 (Unsigned) and 1.0 (Float) differ, and so do
  // objects holding the same members in another order.
  return a.data_ == b.data_;
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Value::Kind::Signed: return "integer `" + std::to_string(value.as_signed()) + "`";
    case Value::Kind::Float: return "floating point `" + format_float(value.as_float()) + "`";
    case Value::Kind::String: return "string " + debug_quoted(value.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return {};
}

}  // namespace lumora::json
