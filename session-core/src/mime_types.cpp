/*
 * Maps a file name to a media type by its final extension. The part after the last dot, when that
 * dot falls after the last slash, is lower-cased in ASCII. It is then looked up by binary search
 * in a constant table sorted by key. A name with no usable extension, or with one not in the
 * table, gets application/octet-stream, so a caller always receives a non-empty type.
 */
#include "mime_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumora::core {

namespace {
// Sorted by extension, lower case, for a binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 102> kMediaTypes = {{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"abw", "application/x-abiword"},
    {"apng", "image/apng"},
    {"appcache", "text/cache-manifest"},
    {"arc", "application/x-freearc"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"azw", "application/vnd.amazon.ebook"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"cda", "application/x-cdf"},
    {"cjs", "application/javascript"},
    {"conf", "text/plain"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"deb", "application/vnd.debian.binary-package"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eot", "application/vnd.ms-fontobject"},
    {"epub", "application/epub+zip"},
    {"exe", "application/x-msdownload"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"iso", "application/x-iso9660-image"},
    {"jar", "application/java-archive"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jxl", "image/jxl"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "application/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpkg", "application/vnd.apple.installer+xml"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"ogx", "application/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"php", "application/x-httpd-php"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"srt", "text/plain"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"text", "text/plain"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "text/x-toml"},
    {"ts", "video/mp2t"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vsd", "application/vnd.visio"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webapp", "application/x-web-app-manifest+json"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"xul", "application/vnd.mozilla.xul+xml"},
    {"xz", "application/x-xz"},
    {"yaml", "text/yaml"},
    {"yml", "text/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
}};

// Upper bound on extension length: a longer extension is rejected before it is copied, which keeps
// the copy in mime_type_for within its fixed stack buffer.
constexpr size_t kLongestExtension = 16;

}  // namespace

std::string_view mime_type_for(std::string_view file_name) {
  constexpr std::string_view kUnknown = "application/octet-stream";
  // Last dot and last slash are compared: in "archive.tar.gz" only "gz" counts, and in
  // "site.d/README" the dot lies in a directory name, so the name has no extension.
  const size_t dot = file_name.rfind('.');
  const size_t slash = file_name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return kUnknown;
  // A name ending in a dot, such as "notes.", yields an empty extension and the unknown type; a
  // leading dot as in ".bashrc" still yields "bashrc" as the key.
  const std::string_view extension = file_name.substr(dot + 1);
  if (extension.empty() || extension.size() > kLongestExtension) return kUnknown;
  char lower[kLongestExtension];
  // Only ASCII letters are folded, so "Photo.JPG" finds "jpg" and image/jpeg; other bytes are
  // copied unchanged and simply fail to match.
  for (size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, extension.size());
  // lower_bound returns the first entry whose key is not less than the wanted one; this depends on
  // the table's ascending byte order, and an entry out of place can make a lookup miss.
  const auto found = std::lower_bound(
      kMediaTypes.begin(), kMediaTypes.end(), key,
      [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
  // With no exact match lower_bound lands on the next key ("jp" lands on "jpeg"), so equality is
  // checked before the entry is used.
  if (found == kMediaTypes.end() || found->first != key) return kUnknown;
  return found->second;
}

}  // namespace lumora::core
