#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Jaro similarity of two UTF-8 texts, compared code point by code point: 1 for equal texts,
// 0 when nothing matches.
double jaro_similarity(std::string_view a, std::string_view b);

// The names whose similarity to `typed` exceeds 0.7, least similar first (so the best is last).
std::vector<std::string> similar_names(std::string_view typed,
                                       const std::vector<std::string>& names);

}  // namespace lumora
