// The streaming reader over JSON text. An error about the byte that comes next (a missing
// "," or ":", the end of the text, trailing characters) points at that byte as if it had been
// taken; every other error points at the last byte taken.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/json_deserializer.h"
#include "common/utf8.h"

namespace lumora::json {
namespace {

// The nesting budget shared by read_container and skip_value; both allow at most 127 arrays or
// objects open at once, and the 128th is refused.
constexpr int kDepthLimit = 128;

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

// Reads straight from a view of the text that it does not own, so the text must outlive it;
// TextSeqAccess and TextMapAccess move the same cursor, index_.
class TextDeserializer final : public Deserializer {
 public:
  explicit TextDeserializer(std::string_view text) : text_(text) {}

  std::string read_string(std::string_view expected) override;
  bool read_bool(std::string_view expected) override;
  Value read_number(std::string_view expected) override;
  bool take_null() override;
  Value read_value(bool keep_repeated_keys) override;
  void skip_value() override;
  void read_seq(std::string_view expected, const std::function<void(SeqAccess&)>& visit) override;
  void read_map(std::string_view expected, const std::function<void(MapAccess&)>& visit) override;
  void read_struct(std::string_view expected, const std::function<void(MapAccess&)>& visit_map,
                   const std::function<void(SeqAccess&)>& visit_seq) override;
  // Points at the last byte taken, so an error raised after a value was read lands on that value's
  // last byte.
  Error error_here(std::string message) const override { return error(std::move(message)); }

  void end();

 private:
  friend class TextSeqAccess;
  friend class TextMapAccess;

  // The next byte, or -1 at the end of the text.
  int peek() const {
    // Bytes are returned as 0 to 255, so a byte of 0x80 or above is never mistaken for the -1 end
    // marker.
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  int next() { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : -1; }
  // Advances without a bounds check, and is used after a peek has already seen a byte there.
  void eat() { ++index_; }
  int skip_whitespace();
  // The first byte of the next value, which must be there.
  int value_start();

  Error error_at(size_t index, std::string message) const;
  Error error(std::string message) const { return error_at(index_, std::move(message)); }
  // Pretends the next byte was taken, clamped to the end of the text; at the end both positions
  // are equal.
  Error peek_error(std::string message) const {
    return error_at(std::min(text_.size(), index_ + 1), std::move(message));
  }
  Error peek_invalid_type(std::string_view expected);
  // Gives an error that had no position the position of the cursor as it is now.
  void place(Error& e) const {
    const Error here = error({});
    e.set_position(here.line(), here.column());
  }

  void parse_ident(std::string_view rest);
  Value parse_number(bool positive);
  std::string parse_string();
  void parse_escape(std::string& out);
  void parse_unicode_escape(std::string& out);
  uint16_t decode_hex_escape();
  void ignore_string();
  void ignore_number();
  void ignore_exponent();

  // Reads the array or object that starts here; `body` reads its inside.
  template <class Body>
  void read_container(char open, Body&& body);
  void end_container(char open);
  void parse_object_colon();

  std::string_view text_;
  size_t index_ = 0;
  int remaining_depth_ = kDepthLimit;
};

// first_ tells the first element, which needs no comma, from later ones, which do; a ']' is left
// in place for end_container to take.
class TextSeqAccess final : public SeqAccess {
 public:
  explicit TextSeqAccess(TextDeserializer& d) : d_(d) {}

  bool next() override {
    int c = d_.skip_whitespace();
    if (c == ']') return false;
    if (c == ',' && !first_) {
      d_.eat();
      c = d_.skip_whitespace();
    } else if (c >= 0) {
      // Some byte other than a comma follows an element, as in "[1 2]".
      if (!first_) throw d_.peek_error(kExpectedListCommaOrEnd);
      first_ = false;
    } else {
      throw d_.peek_error(kEofList);
    }
    // A comma directly before the closing bracket, as in "[1,]".
    if (c == ']') throw d_.peek_error(kTrailingComma);
    if (c < 0) throw d_.peek_error(kEofValue);
    return true;
  }
  Deserializer& element() override { return d_; }

 private:
  TextDeserializer& d_;
  bool first_ = true;
};

class TextMapAccess final : public MapAccess {
 public:
  explicit TextMapAccess(TextDeserializer& d) : d_(d) {}

  // value() must be called once after each key, before the next call, because the colon and the
  // value come between keys.
  std::optional<std::string> next_key() override {
    int c = d_.skip_whitespace();
    if (c == '}') return std::nullopt;
    if (c == ',' && !first_) {
      d_.eat();
      c = d_.skip_whitespace();
    } else if (c >= 0) {
      if (!first_) throw d_.peek_error(kExpectedObjectCommaOrEnd);
      first_ = false;
    } else {
      throw d_.peek_error(kEofObject);
    }
    if (c == '"') {
      d_.eat();
      return d_.parse_string();
    }
    if (c == '}') throw d_.peek_error(kTrailingComma);
    // A key must be quoted, so "{a:1}" fails here at the `a`.
    if (c >= 0) throw d_.peek_error(kKeyMustBeString);
    throw d_.peek_error(kEofValue);
  }
  Deserializer& value() override {
    d_.parse_object_colon();
    return d_;
  }

 private:
  TextDeserializer& d_;
  bool first_ = true;
};

int TextDeserializer::skip_whitespace() {
  while (true) {
    const int c = peek();
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    eat();
  }
}

int TextDeserializer::value_start() {
  const int c = skip_whitespace();
  if (c < 0) throw peek_error(kEofValue);
  return c;
}

Error TextDeserializer::error_at(size_t index, std::string message) const {
  const std::string_view before = text_.substr(0, index);
  const size_t last_newline = before.rfind('\n');
  const size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  return Error(std::move(message), line, index - line_start);
}

// Reads the scalar that stands here so the error can name it, and names an array or an object by
// its first byte without reading it. A malformed scalar raises its own syntax error instead, and a
// null leaves found as the default Value.
Error TextDeserializer::peek_invalid_type(std::string_view expected) {
  Value found;
  switch (peek()) {
    case 'n':
      eat();
      parse_ident("ull");
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = true;
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = false;
      break;
    case '-':
      eat();
      found = parse_number(false);
      break;
    case '"':
      eat();
      found = parse_string();
      break;
    case '[': found = Value::Array{}; break;
    case '{': found = Value::Object{}; break;
    default:
      if (!is_digit(peek())) return peek_error(kExpectedValue);
      found = parse_number(true);
  }
  return error(invalid_type(found, expected));
}

// Called after the first letter was taken: "nul" at the end is an EOF error, while "nux" fails at
// the `x`.
void TextDeserializer::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const int c = next();
    if (c < 0) throw error(kEofValue);
    if (c != static_cast<unsigned char>(expected)) throw error(kExpectedIdent);
  }
}

// Called after the sign; the digits decide the kind: an integer that fits stays one ("-0"
// is a float), anything with a fraction or exponent, or too large, becomes a float.
Value TextDeserializer::parse_number(bool positive) {
  // For a negative number the '-' already taken is included, so strtod_l sees the sign.
  const size_t start = positive ? index_ : index_ - 1;
  uint64_t significand = 0;
  bool fits = true;
  const int first = next();
  if (first < 0) throw error(kEofValue);
  if (first == '0') {
    // A leading zero followed by a digit, such as "01", is refused.
    if (is_digit(peek())) throw peek_error(kInvalidNumber);
  } else if (is_digit(first)) {
    significand = first - '0';
    while (is_digit(peek())) {
      const uint64_t digit = next() - '0';
      // Once an overflow sets fits to false, the short-circuit stops the arithmetic, and the
      // number becomes a float; 18446744073709551616 is one example.
      fits = fits && !__builtin_mul_overflow(significand, 10, &significand) &&
             !__builtin_add_overflow(significand, digit, &significand);
    }
  } else {
    throw error(kInvalidNumber);
  }
  bool is_float = !fits;
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) throw peek_error(peek() < 0 ? kEofValue : kInvalidNumber);
    while (is_digit(peek())) eat();
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int c = next();
    if (c < 0) throw error(kEofValue);
    if (!is_digit(c)) throw error(kInvalidNumber);
    while (is_digit(peek())) eat();
    is_float = true;
  }
  if (!is_float) {
    if (positive) return significand;
    if (significand == 0) return -0.0;
    // A magnitude up to 2^63 is negated in unsigned arithmetic and wraps to the two's complement
    // value, so "-9223372036854775808" gives the smallest i64; larger magnitudes fall through to a
    // float.
    if (significand <= uint64_t{1} << 63) return static_cast<int64_t>(0 - significand);
  }
  // strtod_l: the decimal point must not follow the process locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string digits(text_.substr(start, index_ - start));
  const double value = strtod_l(digits.c_str(), nullptr, c_locale);
  // For example "1e400" overflows the double and is refused, pointing at its last digit.
  if (std::isinf(value)) throw error(kNumberOutOfRange);
  return value;
}

// Called after the opening quote; each run of plain bytes is copied at once, and only quotes,
// backslashes and control bytes stop the scan.
std::string TextDeserializer::parse_string() {
  std::string out;
  while (true) {
    const size_t start = index_;
    while (index_ < text_.size()) {
      const unsigned char c = text_[index_];
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    out.append(text_.substr(start, index_ - start));
    const int c = next();
    if (c < 0) throw error(kEofString);
    if (c == '"') break;
    if (c != '\\') throw error(kControlCharacter);
    parse_escape(out);
  }
  // Escapes always decode to UTF-8, so only raw bytes can make this fail.
  if (!is_valid_utf8(out)) throw error(kInvalidCodePoint);
  return out;
}

void TextDeserializer::parse_escape(std::string& out) {
  switch (next()) {
    case -1: throw error(kEofString);
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': parse_unicode_escape(out); break;
    default: throw error(kInvalidEscape);
  }
}

void TextDeserializer::parse_unicode_escape(std::string& out) {
  const uint16_t first = decode_hex_escape();
  if (first >= 0xDC00 && first <= 0xDFFF) throw error(kLoneSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    utf8_append(out, first);
    return;
  }
  for (const char expected : {'\\', 'u'}) {
    const int c = peek();
    if (c < 0) throw error(kEofString);
    // The wrong byte is taken before the error, so the error points at it.
    eat();
    if (c != expected) throw error(kUnexpectedEndOfHexEscape);
  }
  const uint16_t second = decode_hex_escape();
  if (second < 0xDC00 || second > 0xDFFF) throw error(kLoneSurrogate);
  utf8_append(out, 0x10000 + ((char32_t{first} - 0xD800) << 10) + (second - 0xDC00));
}

uint16_t TextDeserializer::decode_hex_escape() {
  // With fewer than four bytes left, the cursor moves to the end, so the EOF error points at the
  // end of the text.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    throw error(kEofString);
  }
  uint16_t value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[index_++];
    int digit = -1;
    if (is_digit(c)) digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    valid = valid && digit >= 0;
    value = static_cast<uint16_t>(value * 16 + std::max(digit, 0));
  }
  if (!valid) throw error(kInvalidEscape);
  return value;
}

// A skipped string is checked for syntax only: escapes, not what they decode to.
void TextDeserializer::ignore_string() {
  while (true) {
    const int c = next();
    if (c < 0) throw error(kEofString);
    if (c == '"') return;
    if (c < 0x20) throw error(kControlCharacter);
    if (c != '\\') continue;
    switch (next()) {
      case -1: throw error(kEofString);
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      // Only the four hex digits are checked, so a lone surrogate passes when it is skipped.
      case 'u': decode_hex_escape(); break;
      default: throw error(kInvalidEscape);
    }
  }
}

// A skipped number is checked for syntax only, not for range.
void TextDeserializer::ignore_number() {
  const int first = next();
  if (first == '0') {
    if (is_digit(peek())) throw peek_error(kInvalidNumber);
  } else if (is_digit(first)) {
    while (is_digit(peek())) eat();
  } else {
    throw error(kInvalidNumber);
  }
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) throw peek_error(kInvalidNumber);
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') ignore_exponent();
}

void TextDeserializer::ignore_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  if (!is_digit(peek())) {
    // The offending byte is taken so the error points at it; at the end of the text it points at
    // the last byte.
    if (peek() >= 0) eat();
    throw error(kInvalidNumber);
  }
  while (is_digit(peek())) eat();
}

template <class Body>
void TextDeserializer::read_container(char open, Body&& body) {
  // The check comes before the bracket is taken, so the recursion error points at the bracket.
  if (--remaining_depth_ == 0) throw peek_error(kRecursionLimit);
  eat();
  try {
    body();
  } catch (Error& e) {
    // The depth is given back on the error path too, so a caught error leaves the budget as it
    // was.
    ++remaining_depth_;
    // An error of the caller's own is placed after the closing bracket, if there is one.
    if (!e.has_position()) {
      try {
        // A failure to close is dropped so the caller's own message survives; the error is then
        // placed wherever the cursor stopped.
        end_container(open);
      } catch (const Error&) {
      }
      place(e);
    }
    throw;
  }
  ++remaining_depth_;
  end_container(open);
}

// The body may stop before the closing bracket: a record read by position leaves extra elements,
// so "[1,2,3]" read into two fields is trailing characters, and "[1,2,]" is a trailing comma.
void TextDeserializer::end_container(char open) {
  const int c = skip_whitespace();
  if (open == '[') {
    if (c == ']') return eat();
    if (c == ',') {
      eat();
      throw peek_error(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters);
    }
    throw peek_error(c < 0 ? kEofList : kTrailingCharacters);
  }
  if (c == '}') return eat();
  if (c == ',') throw peek_error(kTrailingComma);
  throw peek_error(c < 0 ? kEofObject : kExpectedObjectCommaOrEnd);
}

void TextDeserializer::parse_object_colon() {
  const int c = skip_whitespace();
  if (c == ':') return eat();
  throw peek_error(c < 0 ? kEofObject : kExpectedColon);
}

// value_start only peeks, so on a mismatch peek_invalid_type can read the value that is there and
// name it.
std::string TextDeserializer::read_string(std::string_view expected) {
  const int c = value_start();
  if (c != '"') throw peek_invalid_type(expected);
  eat();
  return parse_string();
}

bool TextDeserializer::read_bool(std::string_view expected) {
  const int c = value_start();
  if (c != 't' && c != 'f') throw peek_invalid_type(expected);
  eat();
  parse_ident(c == 't' ? "rue" : "alse");
  return c == 't';
}

Value TextDeserializer::read_number(std::string_view expected) {
  const int c = value_start();
  if (c == '-') {
    eat();
    return parse_number(false);
  }
  // After a '-' the sign is taken, so "-x" is an invalid number rather than an invalid type.
  if (!is_digit(c)) throw peek_invalid_type(expected);
  return parse_number(true);
}

// Only a leading `n` is taken as null; any other value is left untouched for the caller, while
// "nul" or "nux" raises an error.
bool TextDeserializer::take_null() {
  if (skip_whitespace() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

Value TextDeserializer::read_value(bool keep_repeated_keys) {
  const int c = value_start();
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      return c == 'n' ? Value() : Value(c == 't');
    }
    case '-': eat(); return parse_number(false);
    case '"': eat(); return parse_string();
    case '[': {
      Value::Array elements;
      // Nested values go through read_container, so the depth limit applies to them as well.
      read_container('[', [&] {
        TextSeqAccess seq(*this);
        while (seq.next()) elements.push_back(read_value(keep_repeated_keys));
      });
      return elements;
    }
    case '{': {
      Value::Object members;
      read_container('{', [&] {
        TextMapAccess map(*this);
        while (std::optional<std::string> key = map.next_key()) {
          members.push_back({std::move(*key), map.value().read_value(keep_repeated_keys)});
        }
      });
      // With keep_repeated_keys false, repeated keys are handed to unique_keys_in_order instead of
      // being kept as they came.
      if (!keep_repeated_keys) members = unique_keys_in_order(std::move(members));
      return members;
    }
    default:
      if (!is_digit(c)) throw peek_error(kExpectedValue);
      return parse_number(true);
  }
}

// Reads one value for its syntax without building it, with an explicit stack of the open
// arrays and objects, which still count towards the nesting limit.
void TextDeserializer::skip_value() {
  std::string open;  // '[' or '{' for each open level
  while (true) {
    const int c = value_start();
    switch (c) {
      case 'n':
        eat();
        parse_ident("ull");
        break;
      case 't':
        eat();
        parse_ident("rue");
        break;
      case 'f':
        eat();
        parse_ident("alse");
        break;
      case '-':
        eat();
        ignore_number();
        break;
      case '"':
        eat();
        ignore_string();
        break;
      case '[':
      case '{':
        // The same bound as read_container: with remaining_depth_ at r, at most r-1 levels may be
        // open.
        if (static_cast<int>(open.size()) + 1 >= remaining_depth_) {
          throw peek_error(kRecursionLimit);
        }
        open += static_cast<char>(c);
        eat();
        break;
      default:
        if (!is_digit(c)) throw peek_error(kExpectedValue);
        ignore_number();
    }
    const bool opened = c == '[' || c == '{';
    // A scalar outside any array or object is the whole value.
    if (!opened && open.empty()) return;
    // What follows: a comma (not directly after an opening bracket) or a closing bracket.
    bool after_element = !opened;
    while (true) {
      const int next_byte = skip_whitespace();
      const char frame = open.back();
      if (next_byte == ',' && after_element) {
        eat();
        break;
      }
      if (next_byte == (frame == '[' ? ']' : '}')) {
        eat();
        // Closing a level makes the enclosing level's element complete, so its comma or closing
        // bracket comes next.
        open.pop_back();
        if (open.empty()) return;
        after_element = true;
        continue;
      }
      if (next_byte < 0) throw peek_error(frame == '[' ? kEofList : kEofObject);
      if (after_element) {
        throw peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      }
      // A fresh level's first element; a stray comma, as in "[,", then fails in value_start's
      // caller as an expected value.
      break;
    }
    // In an object every element is a quoted key and a colon before the value, so the key is taken
    // here.
    if (open.back() == '{') {
      const int key = skip_whitespace();
      if (key < 0) throw peek_error(kEofObject);
      if (key != '"') throw peek_error(kKeyMustBeString);
      eat();
      ignore_string();
      parse_object_colon();
    }
  }
}

void TextDeserializer::read_seq(std::string_view expected,
                                const std::function<void(SeqAccess&)>& visit) {
  if (value_start() != '[') throw peek_invalid_type(expected);
  read_container('[', [&] {
    TextSeqAccess seq(*this);
    visit(seq);
  });
}

void TextDeserializer::read_map(std::string_view expected,
                                const std::function<void(MapAccess&)>& visit) {
  if (value_start() != '{') throw peek_invalid_type(expected);
  read_container('{', [&] {
    TextMapAccess map(*this);
    visit(map);
  });
}

void TextDeserializer::read_struct(std::string_view expected,
                                   const std::function<void(MapAccess&)>& visit_map,
                                   const std::function<void(SeqAccess&)>& visit_seq) {
  const int c = value_start();
  // A struct may arrive as an object with named members or as an array with members by position.
  if (c == '{') return read_map(expected, visit_map);
  if (c == '[') return read_seq(expected, visit_seq);
  throw peek_invalid_type(expected);
}

void TextDeserializer::end() {
  // Only white space may follow the value.
  if (skip_whitespace() >= 0) throw peek_error(kTrailingCharacters);
}

}  // namespace

void read_text(std::string_view text, const std::function<void(Deserializer&)>& read) {
  TextDeserializer d(text);
  read(d);
  // The trailing check runs only after read returns normally, so an error inside read is the one
  // reported.
  d.end();
}

Value parse(std::string_view text) {
  Value value;
  read_text(text, [&](Deserializer& d) { value = d.read_value(); });
  return value;
}

}  // namespace lumora::json
