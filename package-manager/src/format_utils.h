#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "error.h"

namespace lumora::pkgr::format_utils {

namespace fs = std::filesystem;

// The whole file; the I/O error.
std::string read_bytes(const fs::path& path);

// The whole file as UTF-8 text; the I/O error, or "stream did not contain valid UTF-8".
std::string read_text(const fs::path& path);

// Replaces the file whole (0666 less the umask): a reader sees the old text or the new one.
// A failure comes wrapped in `failure_context`, by default "无法写入文件: <path>".
void write_text(const fs::path& path, std::string_view text, std::string failure_context = {});

// A JSON record read from text; the reader's message ends with " at line L column C".
template <typename Record>
Record parse_json(std::string_view text) {
  try {
    return json::read<Record>(text);
  } catch (const json::Error& error) {
    throw Error(error.what());
  }
}

template <typename Record>
Record load_json(const fs::path& path) {
  return parse_json<Record>(read_text(path));
}

// Two-space pretty JSON without a line break after the closing brace.
template <typename Record>
void save_json(const Record& record, const fs::path& path) {
  write_text(path, json::write_pretty(record));
}

// A refusal of a TOML value by a record reader, pointing at the offending text.
struct TomlValueError {
  std::string message;
  toml::source_region where;
};

// "TOML parse error at line L, column C", the line with a marker under the region,
// then the message.
std::string toml_error_report(std::string_view text, const toml::source_region& where,
                              const std::string& message);

// Parses TOML text; syntax errors come out as the report above.
toml::table parse_toml(std::string_view text);

// A TOML basic string in double quotes.
std::string toml_quoted(std::string_view text);

// Records read from TOML provide `void from_toml(const toml::table&, Record&)`, which
// throws TomlValueError, and `std::string to_toml(const Record&)`.
template <typename Record>
Record load_toml(const fs::path& path) {
  std::string text = read_text(path);
  toml::table table = parse_toml(text);
  Record record;
  try {
    from_toml(table, record);
  } catch (const TomlValueError& refusal) {
    throw Error(toml_error_report(text, refusal.where, refusal.message));
  }
  return record;
}

template <typename Record>
void save_toml(const Record& record, const fs::path& path, std::string failure_context = {}) {
  write_text(path, to_toml(record), std::move(failure_context));
}

}  // namespace lumora::pkgr::format_utils
