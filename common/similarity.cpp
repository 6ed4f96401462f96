/*
 * Decodes both UTF-8 texts into code points, scores them with the Jaro measure, and ranks a list
 * of names by that score. A byte that does not start a valid sequence becomes one U+FFFD, so
 * malformed text still compares, with one replacement for each bad byte. similar_names calls
 * jaro_similarity once per name and keeps only scores above 0.7.
 */
#include "similarity.h"

#include <algorithm>

#include "utf8.h"

namespace lumora {

namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto decoded = utf8_decode_one(text.substr(i));
    if (decoded) {
      out += decoded->code_point;
      i += decoded->length;
    } else {
      out += U'\uFFFD';
      ++i;
    }
  }
  return out;
}

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = code_points(a_text);
  const std::u32string b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const size_t longer = std::max(a.size(), b.size());
  // The match window is half the longer length minus one, never below zero. With lengths 6 and 6
  // it is 2, so a[i] may pair with b[i-2..i+2]. Any longer length of 3 or less gives 0 (3 / 2 = 1,
  // minus 1), so only equal positions can match.
  const size_t search_range = longer / 2 == 0 ? 0 : longer / 2 - 1;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t low = i > search_range ? i - search_range : 0;
    const size_t high = std::min(b.size(), i + search_range + 1);
    // Each position of b pairs at most once, and a[i] takes the first free equal code point in its
    // window, scanning left to right.
    for (size_t j = low; j < high; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Walks the matched code points of both texts in order, pairing the k-th match of a with the
  // k-th of b. Each pair that differs is half a transposition, so the count is halved.
  // martha/marhta pairs t with h and h with t: 2 / 2 = 1.
  size_t transpositions = 0;
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  transpositions /= 2;

  const double m = static_cast<double>(matches);
  // Averages the matched share of each text and the share of matches in order. For martha/marhta:
  // (6/6 + 6/6 + (6 - 1)/6) / 3 = 17/18.
  return (m / a.size() + m / b.size() + (m - transpositions) / m) / 3.0;
}

std::vector<std::string> similar_names(std::string_view typed,
                                       const std::vector<std::string>& names) {
  std::vector<std::pair<double, std::string>> candidates;
  for (const auto& name : names) {
    const double score = jaro_similarity(typed, name);
    if (score > 0.7) candidates.emplace_back(score, name);
  }
  // The sort is ascending and stable, so the best score ends last and equal scores keep the order
  // the names were given in.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& candidate : candidates) out.push_back(std::move(candidate.second));
  return out;
}

}  // namespace lumora
