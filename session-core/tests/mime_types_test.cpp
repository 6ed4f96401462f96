/*
 * Tests mime_type_for, which maps a path's extension, regardless of case, to a type without a
 * charset. Unknown, missing or empty extensions give application/octet-stream.
 */
#include "mime_types.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

TEST(MimeTypeFor, ByExtensionWithoutCharset) {
  const std::pair<const char*, const char*> cases[] = {
      {"/r/index.html", "text/html"},
      {"/r/INDEX.HTML", "text/html"},
      {"/r/app.js", "application/javascript"},
      {"/r/style.css", "text/css"},
      {"/r/data.json", "application/json"},
      {"/r/a.tar.gz", "application/gzip"},
      {"/r/logo.svg", "image/svg+xml"},
      {"/r/font.woff2", "font/woff2"},
      {"/r/module.wasm", "application/wasm"},
      {"/r/notes.txt", "text/plain"},
      {"/r/7z.7z", "application/x-7z-compressed"},
      {"/r/unknown.zzz", "application/octet-stream"},
      {"/r/no-extension", "application/octet-stream"},
      {"/r.d/file", "application/octet-stream"},
      {"/r/trailing.", "application/octet-stream"},
  };
  // a.tar.gz uses only its last extension, gz. /r.d/file has none, because a dot inside a
  // directory name does not count.
  for (const auto& [name, type] : cases) EXPECT_EQ(mime_type_for(name), type) << name;
}

}  // namespace
}  // namespace lumora::core
