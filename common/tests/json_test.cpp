/*
 * Tests the JSON module in several parts. For the untyped parser: its error messages and
 * positions, its nesting limit, how it keeps number kinds, and how it orders members. For typed
 * reading: records from object and array forms, and unions tagged by a member. For output: the
 * compact and pretty writers, float formatting and round trips. Types are described to the module
 * by json_record and json_tagged_union overloads on a pointer to the type. read<T>, from_value<T>,
 * to_value and the writers all go through those descriptions.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lumora::json {
namespace {

// The field order is also the element order of the array form: ["s", "S", ""] reads as id "s",
// name "S", icon "".
struct Entry {
  std::string id;
  std::string name;
  std::string icon;
  friend bool operator==(const Entry&, const Entry&) = default;
};
// The listed field order is the member order the writers use: id, name, icon.
auto json_record(const Entry*) {
  return record("Entry", field("id", &Entry::id), field("name", &Entry::name),
                field("icon", &Entry::icon));
}

struct Index {
  std::vector<Entry> packages;
  std::vector<Entry> source;
  friend bool operator==(const Index&, const Index&) = default;
};
auto json_record(const Index*) {
  return record("Index", field("packages", &Index::packages), field("source", &Index::source));
}

struct Manifest {
  std::string name;
  std::vector<std::string> permissions;
  // A map, so a key repeated in the text keeps its last value.
  std::map<std::string, std::string> all_files;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};
auto json_record(const Manifest*) {
  return record("Manifest", field("name", &Manifest::name),
                field("permissions", &Manifest::permissions),
                field("all_files", &Manifest::all_files));
}

// note may be null or absent and stays empty either way. extra holds any JSON value as it was
// read, but must still be present.
struct Scalars {
  std::uint64_t count = 0;
  std::int64_t offset = 0;
  double ratio = 0;
  bool enabled = false;
  std::optional<std::string> note;
  Value extra;
};
auto json_record(const Scalars*) {
  return record("Scalars", field("count", &Scalars::count), field("offset", &Scalars::offset),
                field("ratio", &Scalars::ratio), field("enabled", &Scalars::enabled),
                field("note", &Scalars::note), field("extra", &Scalars::extra));
}

// A union tagged by its "type" member, like the login page's messages.
struct AuthRequest {
  std::string username;
};
struct StartSession {
  std::vector<std::string> cmd;
  std::vector<std::string> env;
};
struct AuthMessage {
  std::string message;
  std::string message_type;
};
struct AuthSuccess {};
auto json_record(const AuthRequest*) {
  return struct_variant("WsMessage::AuthRequest", field("username", &AuthRequest::username));
}
auto json_record(const StartSession*) {
  return struct_variant("WsMessage::StartSession", field("cmd", &StartSession::cmd),
                        field("env", &StartSession::env));
}
auto json_record(const AuthMessage*) {
  return struct_variant("WsMessage::AuthMessage", field("message", &AuthMessage::message),
                        field("message_type", &AuthMessage::message_type));
}
auto json_record(const AuthSuccess*) {
  return struct_variant<AuthSuccess>("WsMessage::AuthSuccess");
}
struct WsMessage {
  std::variant<AuthRequest, StartSession, AuthMessage, AuthSuccess> body;
};
// Tags are listed in the order of the variant's alternatives, so AUTH_SUCCESS reads as index 3.
auto json_tagged_union(const WsMessage*) {
  return tagged_union("type", "WsMessage", &WsMessage::body,
                      {"AUTH_REQUEST", "START_SESSION", "AUTH_MESSAGE", "AUTH_SUCCESS"});
}

// Returns the Error's message, or "no error" when reading succeeds, so a missing refusal shows up
// as a mismatch. Other exception types pass through and fail the test.
template <class F>
std::string error_of(F&& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

std::string parse_error(std::string_view text) {
  return error_of([&] { parse(text); });
}

struct TextCase {
  std::string text;
  std::string error;
};

TEST(JsonSyntax, ErrorsCarryMessageAndPosition) {
  const std::vector<TextCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\n\n  }", "expected value at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"[] ,", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Depth 127 is accepted, and the 128th opening bracket fails at column 128 whatever follows, so a
// 100000-deep input is refused without recursing further. Objects count toward the same depth.
// With 64 [ then 64 {, the second { at column 66 fails first, because it is not a string key.
TEST(JsonSyntax, NestingStopsAtTheLimitWithoutRecursingFurther) {
  const std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
  EXPECT_NO_THROW(parse(deepest_allowed));
  EXPECT_EQ(parse_error(std::string(128, '[')), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_error(std::string(64, '[') + std::string(64, '{')),
            "key must be a string at line 1 column 66");
}

// An integer that fits u64 stays unsigned, and a negative one that fits i64 stays signed. Anything
// beyond, such as 2^64 or -(2^63) - 1, becomes a float. -0 is read as a float, so its sign
// survives, and 1e-400 underflows to 0.0 instead of being refused.
TEST(JsonValue, KeepsNumberKindsAndMemberOrder) {
  EXPECT_EQ(parse("5"), Value(5));
  EXPECT_EQ(parse("-5").kind(), Value::Kind::Signed);
  EXPECT_EQ(parse("18446744073709551615").as_unsigned(), UINT64_MAX);
  EXPECT_EQ(parse("18446744073709551616").kind(), Value::Kind::Float);
  EXPECT_EQ(parse("-9223372036854775808").as_signed(), INT64_MIN);
  EXPECT_EQ(parse("-9223372036854775809").kind(), Value::Kind::Float);
  const Value negative_zero = parse("-0");
  EXPECT_EQ(negative_zero.kind(), Value::Kind::Float);
  EXPECT_TRUE(std::signbit(negative_zero.as_float()));
  EXPECT_EQ(parse("2.5e-3").as_float(), 0.0025);
  EXPECT_EQ(parse("1e-400").as_float(), 0.0);
  EXPECT_EQ(parse(" \"\\u00e9\\ud83d\\ude00\\/\\t\" ").as_string(), "\u00e9\U0001F600/\t");

  // A duplicate key keeps the later value: "a" ends as {"c":"d"}. Members are listed by the bytes
  // of their keys: "B" (0x42) before "a" and "b", and é, whose UTF-8 starts with 0xC3, last.
  const Value object = parse(R"({"b":[true,null],"a":1,"\u00e9":0,"B":0,"a":{"c":"d"}})");
  std::vector<std::string> keys;
  for (const Value::Member& member : object.as_object()) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\u00e9"}));
  EXPECT_EQ(*object.find("a"), Value(Value::Object{{"c", "d"}}));
  EXPECT_EQ(*object.find("b"), Value(Value::Array{true, nullptr}));
  EXPECT_EQ(object.find("z"), nullptr);
}

// Members may come in any order. Unknown members are skipped, whether they are nested, duplicated
// or have an escaped name. An inner record may use the array form, filling fields by position.
TEST(JsonRecord, ReadsObjectAndSequenceForms) {
  const Index index = read<Index>(R"({
    "source": [["s", "S", ""]],
    "extra": {"deep": [1, {"x": null}], "more": "ignored"},
    "packages": [{"icon": "i.png", "id": "a", "name": "A", "unknown": 5, "unknown": 6}]
  })");
  ASSERT_EQ(index.packages.size(), 1u);
  EXPECT_EQ(index.packages[0].id, "a");
  EXPECT_EQ(index.packages[0].icon, "i.png");
  EXPECT_EQ(index.source[0].name, "S");
  EXPECT_EQ(read<Index>("[[],[]]"), Index{});
  EXPECT_EQ(read<Index>(R"({"packages":[],"n\u0061me":1,"source":[]})"), Index{});

  const Manifest manifest =
      read<Manifest>(R"({"name":"n","permissions":["a","a"],"all_files":{"x":"1","x":"2"}})");
  EXPECT_EQ(manifest.permissions, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(manifest.all_files, (std::map<std::string, std::string>{{"x", "2"}}));
}

// A scalar value's error points at its last byte: {"id":5} gives column 7. A sequence or map
// value's error points at its opening byte, column 6. A missing field points at the closing brace,
// column 21. A duplicate points past the key and the whitespace after it: column 14, or 16 with
// two spaces. Numbers are echoed in their read form: -2.50 as -2.5, 1E2 as 100.0. A fourth array
// element is refused as trailing characters at its first byte, column 14.
TEST(JsonRecord, RefusalsFromTextCarryTheirPosition) {
  const std::vector<TextCase> cases = {
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","id"  :"b"})", "duplicate field `id` at line 1 column 16"},
      {"{\n  \"name\": null,", "invalid type: null, expected a string at line 2 column 14"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":-2.50})",
       "invalid type: floating point `-2.5`, expected a string at line 1 column 11"},
      {R"({"id":1E2})",
       "invalid type: floating point `100.0`, expected a string at line 1 column 9"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {R"({"id":["x"]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"id":{}})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":nul})", "expected ident at line 1 column 10"},
      {R"({"id":"a","name":"b"})", "missing field `icon` at line 1 column 21"},
      {"[]", "invalid length 0, expected struct Entry with 3 elements at line 1 column 2"},
      {R"(["a", "b" ])",
       "invalid length 2, expected struct Entry with 3 elements at line 1 column 11"},
      {R"(["a","b","c","d"])", "trailing characters at line 1 column 14"},
      {R"(["a","b","c",])", "trailing comma at line 1 column 14"},
      {"\"a\\tb\"", "invalid type: string \"a\\tb\", expected struct Entry at line 1 column 6"},
      {"null", "invalid type: null, expected struct Entry at line 1 column 4"},
      {R"({"id":"a","name":"b","icon":"c"} x)", "trailing characters at line 1 column 34"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(error_of([&] { read<Entry>(c.text); }), c.error) << c.text;
  }
  EXPECT_EQ(error_of([&] { read<Manifest>(R"({"name":"n","permissions":"sh"})"); }),
            "invalid type: string \"sh\", expected a sequence at line 1 column 30");
  EXPECT_EQ(error_of([&] { read<Manifest>(R"({"all_files":[]})"); }),
            "invalid type: sequence, expected a map at line 1 column 13");
  EXPECT_EQ(error_of([&] { read<Manifest>(R"({"all_files":{"a":null}})"); }),
            "invalid type: null, expected a string at line 1 column 22");
  // A missing field is found only at the object's end, so the position is its closing brace even
  // when the object is otherwise complete.
  EXPECT_EQ(error_of([&] { read<Index>(R"({"packages":[]})"); }),
            "missing field `source` at line 1 column 15");
  EXPECT_EQ(error_of([&] { read<Index>("{\n  \"source\": []\n}"); }),
            "missing field `packages` at line 3 column 1");
  EXPECT_EQ(error_of([&] { read<Index>(R"({"packages":[{"id":"a"}],"source":[]})"); }),
            "missing field `name` at line 1 column 23");
}

// The skipped member sits inside the record's object, one level deeper. 126 brackets plus the
// object make 127 levels and pass. With 127, the last bracket is the 128th level and fails at
// column 132: the 5 bytes of {"x": then 127 brackets.
TEST(JsonRecord, SkippedMembersStillCountTowardsTheNestingLimit) {
  const auto nested = [](int depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(,"id":"a","name":"b","icon":"c"})";
  };
  EXPECT_EQ(read<Entry>(nested(126)).id, "a");
  EXPECT_EQ(error_of([&] { read<Entry>(nested(127)); }),
            "recursion limit exceeded at line 1 column 132");
}

// ratio takes the integer 2 as a float, while count refuses 1.0. The array form fills fields in
// order, giving note "n".
TEST(JsonRecord, ScalarMembers) {
  const Scalars s = read<Scalars>(
      R"({"count":18446744073709551615,"offset":-3,"ratio":2,"enabled":true,"note":null,"extra":[1,{"a":2}]})");
  EXPECT_EQ(s.count, UINT64_MAX);
  EXPECT_EQ(s.offset, -3);
  EXPECT_EQ(s.ratio, 2.0);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.note.has_value());
  EXPECT_EQ(s.extra, parse(R"([1,{"a":2}])"));
  EXPECT_EQ(read<Scalars>(R"([1,2,3.5,false,"n",null])").note, "n");
  EXPECT_FALSE(read<Scalars>(R"({"count":1,"offset":2,"ratio":3,"enabled":false,"extra":0})")
                   .note.has_value());

  // A number of the right kind but out of range is an invalid value, while a wrong kind is an
  // invalid type. -1 for u64 and 2^63 for i64 are both out of range.
  const std::vector<TextCase> cases = {
      {R"({"count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"count":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 12"},
      {R"({"count":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 12"},
      {R"({"offset":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29"},
      {R"({"ratio":null})", "invalid type: null, expected f64 at line 1 column 13"},
      {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"note":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"count":1,"offset":2,"ratio":3,"enabled":false})",
       "missing field `extra` at line 1 column 48"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(error_of([&] { read<Scalars>(c.text); }), c.error) << c.text;
  }
}

// Errors from an untyped value carry no position. Fields are checked in the record's order, not
// the object's: packages' null is reported before source's 5. Too many array elements are reported
// as a length error here, not as trailing characters.
TEST(JsonRecord, FromValueHasNoPositions) {
  EXPECT_EQ(from_value<Index>(parse(R"({"packages":[],"source":[["a","b","c"]]})")).source[0].icon,
            "c");
  const std::vector<TextCase> cases = {
      {"[[],[],[]]", "invalid length 3, expected fewer elements in array"},
      {"[[]]", "invalid length 1, expected struct Index with 2 elements"},
      {R"({"packages":[]})", "missing field `source`"},
      {R"({"packages":[{"id":"a","name":"b","icon":null}],"source":[]})",
       "invalid type: null, expected a string"},
      {R"({"packages":{},"source":[]})", "invalid type: map, expected a sequence"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Index"},
      {"-7", "invalid type: integer `-7`, expected struct Index"},
      {R"({"source":5,"packages":null})", "invalid type: null, expected a sequence"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(error_of([&] { from_value<Index>(parse(c.text)); }), c.error) << c.text;
  }
}

// The tag may come after other members, and unknown members are ignored, even for an alternative
// with no fields. In the array form the tag comes first, then the alternative's fields in order,
// and whitespace after the closing bracket is accepted.
TEST(JsonTaggedUnion, ReadsBothForms) {
  auto alternative = [](std::string_view text) { return read<WsMessage>(text).body.index(); };
  EXPECT_EQ(std::get<AuthRequest>(read<WsMessage>(R"({"username":"u","type":"AUTH_REQUEST"})").body)
                .username,
            "u");
  EXPECT_EQ(alternative(R"({"type":"AUTH_SUCCESS","x":[{"a":1}],"y":null})"), 3u);
  EXPECT_EQ(alternative(R"({"type":"AUTH_REQUEST","username":"u","extra":[{"a":[]}]})"), 0u);
  EXPECT_EQ(alternative("[\"AUTH_SUCCESS\"]\n "), 3u);
  EXPECT_EQ(std::get<AuthRequest>(read<WsMessage>(R"(["AUTH_REQUEST","me"])").body).username, "me");
  const StartSession start =
      std::get<StartSession>(read<WsMessage>(R"({"type":"START_SESSION","cmd":[],"env":[]})").body);
  EXPECT_TRUE(start.cmd.empty() && start.env.empty());
}

// Errors met while finding the tag carry positions: syntax errors, a non-string or unknown tag,
// and a missing or duplicate type. Errors inside the chosen alternative's content carry none. An
// unknown tag points at its closing quote, column 22. A content error is reported in place of the
// trailing text after the object, as the last case shows.
TEST(JsonTaggedUnion, TagErrorsHavePositionsContentErrorsDoNot) {
  const std::string unknown =
      "unknown variant `auth_request`, expected one of `AUTH_REQUEST`, `START_SESSION`, "
      "`AUTH_MESSAGE`, `AUTH_SUCCESS` at line 1 column 22";
  const std::vector<TextCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"type":"AUTH_SUCCESS"}x)", "trailing characters at line 1 column 24"},
      {R"({"type":"auth_request"})", unknown},
      {R"({"type":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":"AUTH_REQUEST","type":"AUTH_REQUEST"})",
       "duplicate field `type` at line 1 column 29"},
      {R"({"username":"u"})", "missing field `type` at line 1 column 16"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"("AUTH_SUCCESS")",
       "invalid type: string \"AUTH_SUCCESS\", expected internally tagged enum WsMessage at line 1 "
       "column 14"},
      {"null", "invalid type: null, expected internally tagged enum WsMessage at line 1 column 4"},
      {R"({"type":"AUTH_SUCCESS","x":[1,]})", "trailing comma at line 1 column 31"},
      {"{\"type\":\"AUTH_SUCCESS\",\"x\":" + std::string(127, '['),
       "recursion limit exceeded at line 1 column 154"},
      {R"({"type":"AUTH_REQUEST"})", "missing field `username`"},
      {R"({"type":"AUTH_REQUEST","username":"a","username":"b"})", "duplicate field `username`"},
      {R"({"type":"AUTH_REQUEST","username":null})", "invalid type: null, expected a string"},
      {R"({"type":"START_SESSION","cmd":"sh","env":[]})",
       "invalid type: string \"sh\", expected a sequence"},
      {R"({"type":"START_SESSION","cmd":[1.5],"env":[]})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"type":"AUTH_MESSAGE"})", "missing field `message`"},
      {R"({"type":"START_SESSION","env":5,"cmd":null})",
       "invalid type: integer `5`, expected a sequence"},
      {R"(["AUTH_SUCCESS",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["AUTH_REQUEST","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["START_SESSION",[]])",
       "invalid length 1, expected struct variant WsMessage::StartSession with 2 elements"},
      {R"(["AUTH_REQUEST"])",
       "invalid length 0, expected struct variant WsMessage::AuthRequest with 1 element"},
      {R"({"type":"AUTH_REQUEST"} x)", "missing field `username`"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(error_of([&] { read<WsMessage>(c.text); }), c.error) << c.text;
  }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  // A union writes its tag first, then the alternative's fields in their declared order.
  EXPECT_EQ(write_compact(WsMessage{AuthSuccess{}}), R"({"type":"AUTH_SUCCESS"})");
  EXPECT_EQ(write_compact(WsMessage{StartSession{{"sh", "-c"}, {}}}),
            R"({"type":"START_SESSION","cmd":["sh","-c"],"env":[]})");
  EXPECT_EQ(write_compact(WsMessage{AuthMessage{"\n\"\x01\x1b\x7f/中文\\", "SECRET"}}),
            "{\"type\":\"AUTH_MESSAGE\",\"message\":\"\\n\\\"\\u0001\\u001b\x7f/中文\\\\\","
            "\"message_type\":\"SECRET\"}");
  EXPECT_EQ(write_compact(Value(std::string("\b\f\r\t\x1f", 5))), R"("\b\f\r\t\u001f")");

  // Pretty output indents two spaces per level and writes ": " after keys. Empty arrays and
  // objects stay on one line as [] and {}.
  EXPECT_EQ(write_pretty(Index{}), "{\n  \"packages\": [],\n  \"source\": []\n}");
  EXPECT_EQ(write_pretty(Index{{{"a", "A", ""}}, {}}),
            "{\n"
            "  \"packages\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"name\": \"A\",\n"
            "      \"icon\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"source\": []\n"
            "}");
  EXPECT_EQ(write_pretty(Manifest{"m", {"p"}, {{"k", "v"}}}),
            "{\n  \"name\": \"m\",\n  \"permissions\": [\n    \"p\"\n  ],\n"
            "  \"all_files\": {\n    \"k\": \"v\"\n  }\n}");
  EXPECT_EQ(write_pretty(parse(R"([1,-2,{},[],null,true])")),
            "[\n  1,\n  -2,\n  {},\n  [],\n  null,\n  true\n]");
  EXPECT_EQ(write_pretty(Value()), "null");
}

// Records are written straight from their fields; the text is the one their untyped form gives.
TEST(JsonWriter, TypedValuesWriteAsTheirUntypedForm) {
  const Index index{{{"a", "名", "\x01"}}, {{"d", "", "f"}, {"g", "h\"", "i"}}};
  const Manifest manifest{"m", {"p", ""}, {{"k", "v"}, {"", "\n"}}};
  const Scalars scalars{7, -3, 2.5, true, std::nullopt, parse(R"({"z":[1,{}],"a":null})")};
  const Scalars noted{0, 0, 1e300, false, "note", Value()};
  auto check = [](const auto& typed) {
    // Both layouts are compared, so the typed path must match the untyped one in separators and
    // indentation as well as content.
    EXPECT_EQ(write_pretty(typed), write_pretty(to_value(typed)));
    EXPECT_EQ(write_compact(typed), write_compact(to_value(typed)));
  };
  check(index);
  check(Index{});
  check(manifest);
  check(scalars);
  check(noted);
  check(std::vector<Manifest>{manifest, {}});
  check(WsMessage{StartSession{{"sh"}, {"A=1"}}});
}

// Integral values keep a ".0". Plain decimal notation is used from 1e-5 up to below 1e16, and
// exponent form outside that range, with no plus sign or leading zeros in the exponent. The digits
// are the shortest that give the same double, as 0.1 shows.
TEST(JsonWriter, FloatsInShortestForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {2.5, "2.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1000.0, "1000.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1.5e-6, "1.5e-6"},
      {1e-7, "1e-7"},
      {123.456, "123.456"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-12345678.9, "-12345678.9"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_float(value), text);
    EXPECT_EQ(write_compact(Value(value)), text);
    // Each written text also parses back to a double equal to the one written.
    EXPECT_EQ(parse(text).as_float(), value) << text;
  }
}

// Round trips through both layouts cover non-ASCII text, quotes, backslashes, control bytes, empty
// strings and keys, and an escaped NUL inside a string.
TEST(JsonWriter, WrittenRecordsReadBackEqual) {
  const Manifest manifest{"名前 \"q\"", {"a\\b", ""}, {{"dir/f.js", "00ff"}, {"\x01", "x"}}};
  EXPECT_EQ(read<Manifest>(write_pretty(manifest)), manifest);
  EXPECT_EQ(read<Manifest>(write_compact(manifest)), manifest);
  const Index index{{{"a", "b", "c"}}, {{"d", "e", "f"}, {"g", "h", "i"}}};
  EXPECT_EQ(read<Index>(write_pretty(index)), index);
  EXPECT_EQ(from_value<Index>(to_value(index)), index);
  const Value value = parse(R"({"n":[1,-1,1.5,-0.0,1e300,"\u0000"],"o":{"":{}}})");
  EXPECT_EQ(parse(write_pretty(value)), value);
  EXPECT_EQ(parse(write_compact(value)), value);
}

}  // namespace
}  // namespace lumora::json
