/*
 * Table tests of path_of_target and decode_request_path. path_of_target drops the query and any
 * scheme and authority from a target. decode_request_path percent-decodes the rest, without its
 * leading slash, and reports Ok, a rejected segment or bytes that are not UTF-8.
 */
#include "request_path.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

using Outcome = RequestPath::Outcome;

struct Case {
  const char* target;
  Outcome outcome;
  const char* relative;  // the path to join, or the refused segment
};

TEST(DecodeRequestPath, Table) {
  // Decoding keeps "//" and "." segments as they are and leaves malformed escapes such as %zz
  // literal. Segments are judged after decoding, so a%2F..%2Fb is refused at its "..". Any segment
  // beginning with ".." or holding a backslash is refused, while "a.." and ".hidden" pass.
  // Overlong encodings fail as not UTF-8 with an empty relative.
  const Case cases[] = {
      {"/", Outcome::Ok, ""},
      {"/index.html", Outcome::Ok, "index.html"},
      {"/index.html?x=1&y=/../", Outcome::Ok, "index.html"},
      {"/packages/", Outcome::Ok, "packages/"},
      {"/a//b/./c", Outcome::Ok, "a//b/./c"},
      {"/index.html/", Outcome::Ok, "index.html/"},
      {"/%E4%B8%AD%E6%96%87.txt", Outcome::Ok, "中文.txt"},
      {"/a%20b", Outcome::Ok, "a b"},
      {"/a%2Fb", Outcome::Ok, "a/b"},
      {"/100%", Outcome::Ok, "100%"},
      {"/%zz%4", Outcome::Ok, "%zz%4"},
      {"/.hidden", Outcome::Ok, ".hidden"},
      {"/a..", Outcome::Ok, "a.."},
      {"/../x", Outcome::RejectedSegment, ".."},
      {"/%2e%2e/x", Outcome::RejectedSegment, ".."},
      {"/a/..b", Outcome::RejectedSegment, "..b"},
      {"/a/%2E%2E", Outcome::RejectedSegment, ".."},
      {"/a%2F..%2Fb", Outcome::RejectedSegment, ".."},
      {"/a%5Cb", Outcome::RejectedSegment, "a\\b"},
      {"/a\\b", Outcome::RejectedSegment, "a\\b"},
      {"/%FF", Outcome::NotUtf8, ""},
      {"/%C0%AE%C0%AE/x", Outcome::NotUtf8, ""},
      {"http://host/a/../b", Outcome::RejectedSegment, ".."},
      {"http://host/index.html", Outcome::Ok, "index.html"},
  };
  for (const Case& c : cases) {
    const RequestPath decoded = decode_request_path(path_of_target(c.target));
    EXPECT_EQ(decoded.outcome, c.outcome) << c.target;
    // On refusal, relative holds the offending segment, so one field is compared for every
    // outcome.
    EXPECT_EQ(decoded.relative, c.relative) << c.target;
  }
}

TEST(PathOfTarget, Table) {
  // An absolute target with no path gives "/", even when a query follows directly, and "*" passes
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"/a%20b?q=1?2", "/a%20b"},
      {"/a", "/a"},
      {"/a?http://x/y", "/a"},
      {"http://127.0.0.1:12800/index.html?x", "/index.html"},
      {"http://127.0.0.1:12800", "/"},
      {"http://127.0.0.1:12800?q=/x", "/"},
      {"*", "*"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(path_of_target(target), path) << target;
}

}  // namespace
}  // namespace lumora::core
