/*
 * Turns the first range of a "bytes=" Range header into whole-file, partial or unsatisfiable for a
 * file of a given size. Any part that cannot be read yields the default ByteRange, which is
 * WholeFile, so a bad header is served as if absent.
 */
#include "byte_range.h"

#include <charconv>
#include <optional>

namespace lumora::core {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// std::from_chars accepts no sign or spaces for an unsigned type. It rejects trailing characters
// and values that overflow 64 bits, so "12a" or a 21-digit number gives nullopt.
std::optional<uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// For a 100-byte file: 0–99 gives WholeFile, 10–500 is clamped to Partial 10–99, and a start of
// 100 is Unsatisfiable. For an empty file every first value is at or past the end, so file_size -
// 1 is never computed.
ByteRange covering(uint64_t first, uint64_t last, uint64_t file_size) {
  if (first >= file_size) return {ByteRange::Kind::Unsatisfiable};
  if (last >= file_size) last = file_size - 1;
  if (first == 0 && last == file_size - 1) return {ByteRange::Kind::WholeFile};
  return {ByteRange::Kind::Partial, first, last};
}

}  // namespace

ByteRange first_byte_range(std::string_view header, uint64_t file_size) {
  header = trimmed(header);
  if (!header.starts_with("bytes=")) return {};
  header.remove_prefix(6);
  // Only the text before the first comma is read; any later ranges are ignored.
  const std::string_view spec = trimmed(header.substr(0, header.find(',')));
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view start_text = trimmed(spec.substr(0, dash));
  const std::string_view end_text = trimmed(spec.substr(dash + 1));

  if (start_text.empty()) {
    // "-N": the last N bytes.
    const auto suffix = decimal(end_text);
    if (!suffix) return {};
    if (*suffix == 0) return {ByteRange::Kind::Unsatisfiable};
    // For a 100-byte file, "-30" gives first 70 and so Partial 70–99. "-500" asks for more than
    // the file holds, so it starts at 0 and covers the whole file.
    const uint64_t first = *suffix >= file_size ? 0 : file_size - *suffix;
    return covering(first, file_size - 1, file_size);
  }
  const auto first = decimal(start_text);
  if (!first) return {};
  // "N-" runs to the end; UINT64_MAX is clamped by covering.
  if (end_text.empty()) return covering(*first, UINT64_MAX, file_size);
  const auto last = decimal(end_text);
  // A reversed range such as "50-10" is treated as unreadable, which means the whole file is sent.
  if (!last || *last < *first) return {};
  return covering(*first, *last, file_size);
}

}  // namespace lumora::core
