/*
 * Table test of first_byte_range. It reads a Range header against a file size and reports a
 * Partial with inclusive first and last offsets, the WholeFile, or Unsatisfiable. Only the first
 * range of a list decides the result.
 */
#include "byte_range.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

using Kind = ByteRange::Kind;

struct Case {
  const char* header;
  uint64_t size;
  Kind kind;
  uint64_t first;
  uint64_t last;
};

// bytes=-3 of 10 is the suffix 7 to 9, and bytes=2-100 is clipped to 2 to 9. A range covering the
// whole file, such as 0-9 or -100, is WholeFile rather than a full Partial. A start at or past the
// size, a zero suffix, or any range of an empty file is Unsatisfiable.
TEST(FirstByteRange, Table) {
  const Case cases[] = {
      {"bytes=0-0", 10, Kind::Partial, 0, 0},
      {"bytes=2-5", 10, Kind::Partial, 2, 5},
      {"bytes=2-", 10, Kind::Partial, 2, 9},
      {"bytes=2-100", 10, Kind::Partial, 2, 9},
      {"bytes=-3", 10, Kind::Partial, 7, 9},
      {"bytes= 1 - 2 ", 10, Kind::Partial, 1, 2},
      {"bytes=1-2, 5-6", 10, Kind::Partial, 1, 2},
      {"bytes=0-9", 10, Kind::WholeFile, 0, 0},
      {"bytes=0-", 10, Kind::WholeFile, 0, 0},
      {"bytes=-10", 10, Kind::WholeFile, 0, 0},
      {"bytes=-100", 10, Kind::WholeFile, 0, 0},
      {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=10-20", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=20-30, 0-1", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-0", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
      // Headers that cannot be read are ignored.
      {"bytes=5-2", 10, Kind::WholeFile, 0, 0},
      {"bytes=a-b", 10, Kind::WholeFile, 0, 0},
      {"bytes=", 10, Kind::WholeFile, 0, 0},
      {"bytes=-", 10, Kind::WholeFile, 0, 0},
      {"items=0-1", 10, Kind::WholeFile, 0, 0},
      {"bytes=99999999999999999999-", 10, Kind::WholeFile, 0, 0},
  };
  for (const Case& c : cases) {
    const ByteRange range = first_byte_range(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header << " of " << c.size;
    // first and last are meaningful only for Partial, so other kinds check the kind alone.
    if (c.kind == Kind::Partial) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

}  // namespace
}  // namespace lumora::core
