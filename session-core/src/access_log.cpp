/*
 * Formats one line per served request and logs it at Info under the lumora::server target, and
 * logs a short line for a response that was given up as stalled. Callers check access_log_enabled
 * first so they can skip timing and formatting when Info is off. Header values that are not plain
 * printable ASCII are shown as "-", and durations use the largest unit whose integer part is
 * non-zero.
 */
#include "access_log.h"

#include "common/log.h"

namespace lumora::core {

namespace {

constexpr std::string_view kTarget = "lumora::server";

// A header value is shown only when it is plain visible text.
std::string_view shown_header(std::string_view value) {
  if (value.empty()) return "-";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte let through. Any other control byte, such as CR or LF, or any
    // byte above 0x7e, which includes every byte of a multibyte UTF-8 character, replaces the
    // whole value with "-".
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return "-";
  }
  return value;
}

}  // namespace

bool access_log_enabled() {
  return log::enabled(log::Level::Info, kTarget);
}

std::string format_access_line(const AccessRecord& record) {
  std::string line;
  // The reservation is only an estimate of the line's length: a longer line simply grows. The
  // client, method, path and version are appended without the header filter.
  line.reserve(96 + record.path.size() + record.referer.size() + record.user_agent.size());
  line.append(record.client.empty() ? "-" : record.client);
  line.append(" \"").append(record.method).append(" ").append(record.path);
  line.append(" ").append(record.version).append("\" ");
  line.append(std::to_string(record.status));
  line.append(" \"").append(shown_header(record.referer)).append("\" \"");
  line.append(shown_header(record.user_agent)).append("\" ");
  line.append(format_duration(record.elapsed));
  return line;
}

void log_access(const AccessRecord& record) {
  log::info(kTarget, format_access_line(record));
}

void log_stalled_response(std::string_view client, std::string_view path) {
  std::string line = "response stalled: ";
  line.append(client.empty() ? "-" : client).append(" ").append(path);
  log::info(kTarget, line);
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  struct Unit {
    uint64_t nanos;
    size_t fraction_digits;
    const char* suffix;
  };
  static constexpr Unit kUnits[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
  // A negative duration counts as zero and comes out as "0ns".
  const uint64_t nanos = elapsed.count() > 0 ? static_cast<uint64_t>(elapsed.count()) : 0;
  for (const Unit& unit : kUnits) {
    // Worked example: 412700 ns is below a second and a millisecond, so the µs unit applies; the
    // integer part is 412 and the remainder is 700, which becomes "700" and is then trimmed to
    // "7", giving "412.7µs".
    if (nanos < unit.nanos) continue;
    std::string text = std::to_string(nanos / unit.nanos);
    if (nanos % unit.nanos != 0) {
      std::string fraction = std::to_string(nanos % unit.nanos);
      // The remainder is left-padded to the unit's width, so 1005 ns gives "005" and then
      // "1.005µs". Because the remainder is non-zero, the trimming step below always finds a digit
      // that is not 0.
      fraction.insert(0, unit.fraction_digits - fraction.size(), '0');
      fraction.erase(fraction.find_last_not_of('0') + 1);
      text.append(".").append(fraction);
    }
    return text.append(unit.suffix);
  }
  // This is reached only below 1000 ns, giving whole nanoseconds such as "950ns".
  return std::to_string(nanos) + "ns";
}

}  // namespace lumora::core
