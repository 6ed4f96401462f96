#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/json_deserializer.h"
#include "common/json_error.h"
#include "common/json_value.h"

namespace lumora::json {

// One member of a record: its JSON key and where it lives in the structure.
template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// A record's members in declaration order. `kind` and `name` make the texts of
// "expected struct PackageInfo" and "expected struct PackageInfo with 7 elements".
template <class T, class... M>
struct Record {
  std::string_view kind;
  std::string_view name;
  std::tuple<Field<T, M>...> fields;
};

template <class T, class... M>
constexpr Record<T, M...> record(std::string_view name, Field<T, M>... fields) {
  return {"struct", name, {fields...}};
}

// A record that is one alternative of a tagged union; name it "Union::Alternative".
template <class T, class... M>
constexpr Record<T, M...> struct_variant(std::string_view name, Field<T, M>... fields) {
  return {"struct variant", name, {fields...}};
}

// A union tagged by a member of its object (`tag_member`), held in a std::variant member
// of T; tags[i] names the variant's i-th alternative, each of which declares a record.
template <class T, class V>
struct TaggedUnion {
  std::string_view tag_member;
  std::string_view name;
  V T::*body;
  std::array<std::string_view, std::variant_size_v<V>> tags;
};

template <class T, class V>
constexpr TaggedUnion<T, V> tagged_union(
    std::string_view tag_member, std::string_view name, V T::*body,
    const std::array<std::string_view, std::variant_size_v<V>>& tags) {
  return {tag_member, name, body, tags};
}

// A type is read and written as a record when `json_record(const T*)` is found for it
// (declare it beside the type), as a tagged union when `json_tagged_union(const T*)` is.
template <class T>
concept Recorded = requires(const T* type) {
  json_record(type);
};
template <class T>
concept Tagged = requires(const T* type) {
  json_tagged_union(type);
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class Tuple, class F>
void for_each_field(const Tuple& fields, F&& f) {
  std::apply(
      [&](const auto&... field) {
        size_t index = 0;
        (f(index++, field), ...);
      },
      fields);
}

std::uint64_t unsigned_from(Deserializer& d, const Value& number);
std::int64_t signed_from(Deserializer& d, const Value& number);
double float_from(const Value& number);
std::string invalid_length(size_t found, std::string_view expected);
// Reads the tag and buffers the rest; returns the alternative's index and its content.
std::pair<size_t, Value> read_tagged_content(Deserializer& d, std::string_view tag_member,
                                             std::string_view name,
                                             std::span<const std::string_view> tags);

}  // namespace detail

// Reads a value of T from the deserializer.
template <class T>
void read_into(Deserializer& d, T& out);

// The untyped form of a typed value, as the writers write it.
template <class T>
Value to_value(const T& value);

namespace detail {

template <class T, class... M>
void read_record(Deserializer& d, T& out, const Record<T, M...>& rec) {
  constexpr size_t count = sizeof...(M);
  const std::string expected = std::string(rec.kind) + " " + std::string(rec.name);
  d.read_struct(
      expected,
      [&](MapAccess& map) {
        std::array<bool, count> seen{};
        while (std::optional<std::string> key = map.next_key()) {
          bool known = false;
          for_each_field(rec.fields, [&](size_t i, const auto& field) {
            if (known || field.name != *key) return;
            known = true;
            if (seen[i]) throw Error("duplicate field `" + std::string(field.name) + "`");
            seen[i] = true;
            read_into(map.value(), out.*field.member);
          });
          if (!known) map.value().skip_value();
        }
        for_each_field(rec.fields, [&](size_t i, const auto& field) {
          using Member = std::remove_cvref_t<decltype(out.*field.member)>;
          if (seen[i]) return;
          if constexpr (IsOptional<Member>::value) {
            (out.*field.member).reset();
          } else {
            throw Error("missing field `" + std::string(field.name) + "`");
          }
        });
      },
      [&](SeqAccess& seq) {
        for_each_field(rec.fields, [&](size_t i, const auto& field) {
          if (!seq.next()) {
            throw Error(invalid_length(i, expected + " with " + std::to_string(count) +
                                              (count == 1 ? " element" : " elements")));
          }
          read_into(seq.element(), out.*field.member);
        });
      });
}

// The content is taken apart: a message's strings may be large.
template <class V, size_t... I>
void read_alternative(V& body, size_t index, Value&& content, std::index_sequence<I...>) {
  auto read_one = [&]<size_t N>(std::integral_constant<size_t, N>) {
    read_from_value(std::move(content), LeftoverElements::ElementsInSequence,
                    [&](Deserializer& d) { read_into(d, body.template emplace<N>()); });
  };
  ((index == I ? read_one(std::integral_constant<size_t, I>{}) : void()), ...);
}

template <class T, class... M>
Value record_to_value(const T& value, const Record<T, M...>& rec) {
  Value::Object members;
  for_each_field(rec.fields, [&](size_t, const auto& field) {
    members.push_back({std::string(field.name), to_value(value.*field.member)});
  });
  return members;
}

}  // namespace detail

template <class T>
void read_into(Deserializer& d, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = d.read_string("a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    out = d.read_bool("a boolean");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = detail::unsigned_from(d, d.read_number("u64"));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = detail::signed_from(d, d.read_number("i64"));
  } else if constexpr (std::is_same_v<T, double>) {
    out = detail::float_from(d.read_number("f64"));
  } else if constexpr (std::is_same_v<T, Value>) {
    out = d.read_value();
  } else if constexpr (detail::IsOptional<T>::value) {
    if (d.take_null()) {
      out.reset();
    } else {
      read_into(d, out.emplace());
    }
  } else if constexpr (detail::IsVector<T>::value) {
    out.clear();
    d.read_seq("a sequence", [&](SeqAccess& seq) {
      while (seq.next()) read_into(seq.element(), out.emplace_back());
    });
  } else if constexpr (detail::IsStringMap<T>::value) {
    out.clear();
    d.read_map("a map", [&](MapAccess& map) {
      while (std::optional<std::string> key = map.next_key()) {
        read_into(map.value(), out[*key]);
      }
    });
  } else if constexpr (Recorded<T>) {
    detail::read_record(d, out, json_record(static_cast<const T*>(nullptr)));
  } else if constexpr (Tagged<T>) {
    const auto u = json_tagged_union(static_cast<const T*>(nullptr));
    auto [index, content] = detail::read_tagged_content(d, u.tag_member, u.name, u.tags);
    auto& body = out.*u.body;
    detail::read_alternative(
        body, index, std::move(content),
        std::make_index_sequence<std::variant_size_v<std::remove_cvref_t<decltype(body)>>>{});
  } else {
    static_assert(!sizeof(T), "no JSON reading for this type");
  }
}

template <class T>
Value to_value(const T& value) {
  if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, std::string> ||
                std::is_same_v<T, bool> || std::is_same_v<T, std::uint64_t> ||
                std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return Value(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? to_value(*value) : Value();
  } else if constexpr (detail::IsVector<T>::value) {
    Value::Array elements;
    for (const auto& element : value) elements.push_back(to_value(element));
    return elements;
  } else if constexpr (detail::IsStringMap<T>::value) {
    Value::Object members;
    for (const auto& [key, member] : value) members.push_back({key, to_value(member)});
    return members;
  } else if constexpr (Recorded<T>) {
    return detail::record_to_value(value, json_record(static_cast<const T*>(nullptr)));
  } else if constexpr (Tagged<T>) {
    const auto u = json_tagged_union(static_cast<const T*>(nullptr));
    const auto& body = value.*u.body;
    Value::Object members{{std::string(u.tag_member), Value(u.tags[body.index()])}};
    std::visit(
        [&](const auto& alternative) {
          // Named, so the members outlive the loop over them.
          Value fields = to_value(alternative);
          for (auto& member : fields.as_object()) members.push_back(std::move(member));
        },
        body);
    return members;
  } else {
    static_assert(!sizeof(T), "no JSON writing for this type");
  }
}

// Reads a T from the whole text: exactly one value, white space around it allowed. Errors
// carry the position where reading stopped, except those that a tagged union finds in its
// buffered content.
template <class T>
T read(std::string_view text) {
  T out{};
  read_text(text, [&](Deserializer& d) { read_into(d, out); });
  return out;
}

// Reads a T from an untyped value; errors carry no position.
template <class T>
T from_value(const Value& value) {
  T out{};
  read_from_value(value, LeftoverElements::FewerElementsInArray,
                  [&](Deserializer& d) { read_into(d, out); });
  return out;
}

}  // namespace lumora::json
