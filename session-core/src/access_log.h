#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lumora::core {

// One served request as the access log shows it; empty header views stand for absent ones.
struct AccessRecord {
  std::string_view client;  // "127.0.0.1:51234", or empty when unknown
  std::string_view method;
  std::string_view path;     // as received, without the query
  std::string_view version;  // "HTTP/1.1", "HTTP/2.0"
  unsigned status = 0;
  std::string_view referer;
  std::string_view user_agent;
  std::chrono::nanoseconds elapsed{};
};

// Whether access lines are shown at all; nothing needs formatting when they are not.
bool access_log_enabled();

// 127.0.0.1:51234 "GET /x HTTP/1.1" 200 "-" "curl/7.88.1" 412.7µs
std::string format_access_line(const AccessRecord& record);

void log_access(const AccessRecord& record);

// A response given up because its reader took too little of it, in the access lines' terms:
// response stalled: 127.0.0.1:51234 /big.bin
void log_stalled_response(std::string_view client, std::string_view path);

// The largest unit that keeps the integer part non-zero, fraction without trailing
// zeros: 2s, 1.5ms, 412.7µs, 950ns.
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace lumora::core
