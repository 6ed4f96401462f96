/*
 * Reads and writes the package manager's files and turns TOML failures into a caret report.
 * read_text adds a UTF-8 check on top of read_bytes, which turns a system_error into the OS error
 * text. parse_toml uses toml_error_report, and load_toml in the header uses the same layout for
 * refused values.
 */
#include "format_utils.h"

#include <system_error>

#include "common/utf8.h"
#include "common/whole_file.h"
#include "staged_file.h"

namespace lumora::pkgr::format_utils {

namespace {

// The text of line `number` (counted from 1), without its line break.
std::string_view line_of(std::string_view text, size_t number) {
  size_t start = 0;
  for (size_t line = 1; line < number; ++line) {
    size_t end = text.find('\n', start);
    // A line number past the end yields an empty view, so the report then shows an empty source
    // line.
    if (end == text.npos) return {};
    start = end + 1;
  }
  // On the last line find returns npos and the subtraction wraps around; substr clamps that count
  // to the rest of the text.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

size_t code_points(std::string_view text) {
  size_t count = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives the number of
  // code points.
  for (unsigned char c : text) count += (c & 0xc0) != 0x80;
  return count;
}

// Control characters in the parser's messages would break the report's layout.
std::string printable(std::string_view message) {
  std::string out;
  for (char c : message) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string read_bytes(const fs::path& path) {
  try {
    return read_whole_file(path);
  } catch (const std::system_error& error) {
    throw os_error(error.code().value());
  }
}

std::string read_text(const fs::path& path) {
  std::string text = read_bytes(path);
  if (!is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
  return text;
}

void write_text(const fs::path& path, std::string_view text, std::string failure_context) {
  // Commands that share no lock may write one file (a package's manifest) at once.
  replace_file(path, text, StagedFile::Naming::Unique, std::move(failure_context));
}

std::string toml_error_report(std::string_view text, const toml::source_region& where,
                              const std::string& message) {
  // A zero line or column from the parser is treated as 1, so the caret offset column - 1 cannot
  // underflow.
  size_t line_number = where.begin.line ? where.begin.line : 1;
  size_t column = where.begin.column ? where.begin.column : 1;
  std::string_view line = line_of(text, line_number);
  size_t line_length = code_points(line);
  size_t width = 1;
  // A region from column 5 to column 9 on one line gives 4 carets. A region running onto later
  // lines is underlined to the end of its first line: a line length of 12 and column 5 give 8
  // carets.
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    width = where.end.column - where.begin.column;
  } else if (where.end.line > where.begin.line && line_length >= column) {
    width = line_length - column + 1;
  }
  std::string number = std::to_string(line_number);
  std::string gutter(number.size(), ' ');
  return "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n" +
         gutter + " |\n" + number + " | " + std::string(line) + "\n" + gutter + " | " +
         std::string(column - 1, ' ') + std::string(width, '^') + "\n" + message;
}

toml::table parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    throw Error(toml_error_report(text, error.source(), printable(error.description())));
  }
}

std::string toml_quoted(std::string_view text) {
  // A TOML basic string takes JSON's escapes; DEL must be escaped as well.
  std::string quoted;
  for (char c : json::write_compact(json::Value(text))) {
    if (c == '\x7f')
      quoted += "\\u007f";
    else
      quoted += c;
  }
  return quoted;
}

}  // namespace lumora::pkgr::format_utils
