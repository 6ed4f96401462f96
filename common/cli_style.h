#pragma once

#include <string>
#include <string_view>

namespace lumora::cli {

// The parser's text styles, as ANSI sequences when colour is on.
enum class Style {
  Error,    // bold red: "error:"
  Valid,    // green: "tip:", names that would work
  Invalid,  // yellow: what was typed wrong
  Literal,  // bold: names to type as they are
  Header,   // bold and underlined: "Usage:", section headings
};

// Text built piece by piece, styled only when colour is on.
class StyledText {
 public:
  explicit StyledText(bool colour) : colour_(colour) {}

  StyledText& plain(std::string_view text) {
    text_ += text;
    return *this;
  }
  StyledText& styled(Style style, std::string_view text);
  StyledText& append(const StyledText& other) { return plain(other.text_); }

  bool colour() const { return colour_; }
  const std::string& text() const { return text_; }

 private:
  bool colour_;
  std::string text_;
};

}  // namespace lumora::cli
