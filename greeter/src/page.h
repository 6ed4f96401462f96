#pragma once

#include <string>
#include <string_view>

namespace lumora::greet {

// The page text that stands for the built-in login page.
inline constexpr std::string_view kBuiltInPageSentinel = "none";

// The built-in login page, embedded at build time.
extern const std::string_view kLoginPage;

// The page to serve. The built-in page (for the sentinel) gets the session command
// HTML-escaped into its field's value; `page_text` gets it unchanged in place of
// "%SESSION_COMMAND%" (quoted form first).
std::string render_page(std::string_view page_text, std::string_view session_command);

// SESSION_COMMAND as the page shows it: empty when unset or not UTF-8.
std::string session_command_value();

}  // namespace lumora::greet
