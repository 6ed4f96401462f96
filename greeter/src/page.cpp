#include "page.h"

#include <cstdlib>

#include "common/utf8.h"

namespace lumora::greet {

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// The text as an HTML attribute value shows it, the value in double quotes.
std::string attribute_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string render_page(std::string_view page_text, std::string_view session_command) {
  if (page_text == kBuiltInPageSentinel) {
    // The built-in page's one placeholder is the session-command field's value, which must
    // hold the command exactly, quotes included.
    return replace_all(kLoginPage, "%SESSION_COMMAND%", attribute_escaped(session_command));
  }
  std::string quoted = "\"";
  quoted.append(session_command).push_back('"');
  return replace_all(replace_all(page_text, "\"%SESSION_COMMAND%\"", quoted), "%SESSION_COMMAND%",
                     session_command);
}

std::string session_command_value() {
  const char* value = std::getenv("SESSION_COMMAND");
  if (value == nullptr || !is_valid_utf8(value)) return "";
  return value;
}

}  // namespace lumora::greet
