/*
 * Formats and parses HTTP dates. Formatting writes the IMF-fixdate text byte by byte from chrono
 * calendar types. Parsing tries the three allowed layouts in turn; each builds a Reader that
 * consumes the text from the front and fails at the first mismatch, then checked() rejects fields
 * out of range and dates that timegm would move. The day and month tables serve both directions.
 */
#include "http_date.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace lumora::core {

namespace {

// Sunday first, so an index here equals both tm_wday and chrono's c_encoding (0 = Sunday).
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// Indexed by tm_mon (0 = Jan); chrono months run 1 to 12, so formatting subtracts one.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Consumes text from the front of a date as it is read.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  // Case-sensitive; on a mismatch nothing is consumed.
  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `digits` decimal digits; a leading space stands for a zero when allowed.
  bool number(int digits, int& value, bool space_padded = false) {
    // Text too short fails. Only the first position may be a space, counting as zero: " 6" with
    // space_padded gives 6, while "6 " fails.
    if (rest_.size() < static_cast<size_t>(digits)) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = rest_[i];
      if (c == ' ' && space_padded && i == 0) continue;
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    rest_.remove_prefix(digits);
    return true;
  }

  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // Only two digits per field here; checked() bounds the values.
  bool time_of_day(std::tm& tm) {
    return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") &&
           number(2, tm.tm_sec);
  }

  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// tm_sec may be 60. Only day, month and weekday are compared after timegm, so a stated weekday
// that is not the date's own also fails.
std::optional<std::time_t> checked(std::tm& tm, int weekday) {
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  std::tm copy = tm;
  const std::time_t when = ::timegm(&copy);
  // timegm normalises 31 Feb into March; a real date comes back unchanged.
  if (copy.tm_mday != tm.tm_mday || copy.tm_mon != tm.tm_mon || copy.tm_wday != weekday)
    return std::nullopt;
  return when;
}

std::optional<std::time_t> parse_imf_fixdate(std::string_view text) {
  Reader reader(text);
  std::tm tm{};
  int weekday = 0;
  int year = 0;
  if (!(reader.name(kDays, weekday) && reader.literal(", ") && reader.number(2, tm.tm_mday) &&
        reader.literal(" ") && reader.name(kMonths, tm.tm_mon) && reader.literal(" ") &&
        reader.number(4, year) && reader.literal(" ") && reader.time_of_day(tm) &&
        reader.literal(" GMT") && reader.done()))
    return std::nullopt;
  tm.tm_year = year - 1900;
  return checked(tm, weekday);
}

// "Sunday, 06-Nov-94 08:49:37 GMT": long day name, dashes and a two-digit year.
std::optional<std::time_t> parse_rfc850(std::string_view text) {
  Reader reader(text);
  std::tm tm{};
  int weekday = 0;
  int year = 0;
  if (!(reader.name(kLongDays, weekday) && reader.literal(", ") && reader.number(2, tm.tm_mday) &&
        reader.literal("-") && reader.name(kMonths, tm.tm_mon) && reader.literal("-") &&
        reader.number(2, year) && reader.literal(" ") && reader.time_of_day(tm) &&
        reader.literal(" GMT") && reader.done()))
    return std::nullopt;
  // Two-digit years: the usual window puts 70-99 in the 1900s.
  tm.tm_year = year < 70 ? year + 100 : year;
  return checked(tm, weekday);
}

// "Sun Nov  6 08:49:37 1994": after the space that follows the month, " 6" is read as a
// space-padded day; the year comes last and there is no " GMT".
std::optional<std::time_t> parse_asctime(std::string_view text) {
  Reader reader(text);
  std::tm tm{};
  int weekday = 0;
  int year = 0;
  if (!(reader.name(kDays, weekday) && reader.literal(" ") && reader.name(kMonths, tm.tm_mon) &&
        reader.literal(" ") && reader.number(2, tm.tm_mday, true) && reader.literal(" ") &&
        reader.time_of_day(tm) && reader.literal(" ") && reader.number(4, year) && reader.done()))
    return std::nullopt;
  tm.tm_year = year - 1900;
  return checked(tm, weekday);
}

}  // namespace

// Formatted by hand on the hot path: every response with a file carries its time, and
// gmtime_r(3) with snprintf(3) cost 2.5 % of the time of a small response.
void format_http_date(std::time_t when, char* out) {
  using namespace std::chrono;
  // The four-digit years of an HTTP date: 0000-01-01 to 9999-12-31.
  const sys_seconds time{seconds{std::clamp<std::time_t>(when, -62167219200, 253402300799)}};
  // floor rounds toward the past, so a time before 1970 still lands in its own day and time - day
  // stays within 0 to 86399 seconds.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};
  auto text = [&out](std::string_view part) { out = std::copy(part.begin(), part.end(), out); };
  // Writes from the right, so a value gets leading zeros: year 5 becomes "0005"; the clamp keeps
  // every year within four digits.
  auto digits = [&out](unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    out += count;
  };
  text(kDays[weekday{day}.c_encoding()]);
  text(", ");
  digits(static_cast<unsigned>(date.day()), 2);
  text(" ");
  text(kMonths[static_cast<unsigned>(date.month()) - 1]);
  text(" ");
  digits(static_cast<unsigned>(static_cast<int>(date.year())), 4);
  text(" ");
  digits(static_cast<unsigned>(clock.hours().count()), 2);
  text(":");
  digits(static_cast<unsigned>(clock.minutes().count()), 2);
  text(":");
  digits(static_cast<unsigned>(clock.seconds().count()), 2);
  text(" GMT");
}

// Each layout must match the whole text, so trailing spaces or lowercase "gmt" give nothing.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  if (auto when = parse_imf_fixdate(text)) return when;
  if (auto when = parse_rfc850(text)) return when;
  return parse_asctime(text);
}

}  // namespace lumora::core
