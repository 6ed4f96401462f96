/*
 * Writes styled pieces into a StyledText. With colour on, each piece is wrapped in its style's
 * ANSI start sequence and a reset; with colour off, it is appended plain.
 */
#include "cli_style.h"

namespace lumora::cli {

namespace {

std::string_view style_start(Style style) {
  switch (style) {
    case Style::Error: return "\x1b[1m\x1b[31m";
    case Style::Valid: return "\x1b[32m";
    case Style::Invalid: return "\x1b[33m";
    case Style::Literal: return "\x1b[1m";
    case Style::Header: return "\x1b[1m\x1b[4m";
  }
  return "";
}

}  // namespace

StyledText& StyledText::styled(Style style, std::string_view text) {
  if (!colour_) return plain(text);
  text_ += style_start(style);
  text_ += text;
  text_ += "\x1b[0m";
  return *this;
}

}  // namespace lumora::cli
