#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/json_value.h"
#include "staged_file.h"
#include "written_file_hash.h"

namespace lumora::pkgr {

// Every network access of the package manager goes through these. Each call makes its own
// connection: a GET with a 30-second limit on the whole exchange, at most 10 redirects,
// proxies from the environment and the system's trusted certificates. Throws Error: the
// client's error, "HTTP请求失败: 404 Not Found", a body past its limit, or what the step
// after it failed with.

// The schemes a transfer and every redirect it follows may use.
enum class Transport { HttpOrHttps, HttpsOnly };

inline Transport transport_requiring_https(bool require_https) {
  return require_https ? Transport::HttpsOnly : Transport::HttpOrHttps;
}

// The most a JSON document from a source (an index, a manifest) may hold: it is read whole
// into memory. A longer body is refused, announced or not, once the limit is passed:
// "文档超过 64 MiB 的大小上限: <url>".
inline constexpr std::uint64_t kDocumentLimit = std::uint64_t{64} << 20;
// A file goes to disk as it arrives and may be as long as it takes.
inline constexpr std::optional<std::uint64_t> kUnlimited;

// A JSON document as it came, and its value.
struct FetchedDocument {
  std::string bytes;
  json::Value value;
};

// The JSON document at `url`, at most kDocumentLimit bytes, its objects' members in ascending
// byte order of their names; the JSON reader's error when the body is not one JSON document.
FetchedDocument fetch_document(const std::string& url, Transport transport);
json::Value fetch_index(const std::string& url, Transport transport);

// The body at `url` as it came, at most kDocumentLimit bytes, held by the caller alone; shows
// the progress line that download_file shows.
std::string download_document(const std::string& url, Transport transport);

// A body saved whole beside its destination and not yet put in place. Hashing may still run
// behind the transfer, so that a caller can start the next download meanwhile.
class Download {
 public:
  Download(StagedFile file, std::unique_ptr<WrittenFileHash> hash)
      : file_(std::move(file)), hash_(std::move(hash)) {}

  const std::filesystem::path& temp_path() const { return file_.temp_path(); }
  // The body's SHA-256 in lower-case hexadecimal, once hashing is done; call it once.
  std::string sha256() { return hash_->finish(); }
  // Puts the body at its destination.
  void commit() { file_.commit(); }

 private:
  StagedFile file_;
  std::unique_ptr<WrittenFileHash> hash_;  // reads file_, so it goes first
};

// Streams the body at `url` into a staged file beside `path`, creating the missing parent
// directories once the first byte has arrived (or, for an empty body, the whole response);
// "无法获取父目录" for a path without one. Until the caller commits, `path` keeps what it
// held. Shows "\r下载进度: 100%" and two line feeds on standard error when the length was
// announced. A body past `body_limit` is refused; `path` keeps what it held.
Download download_file(const std::string& url, const std::string& path, StagedFile::Naming naming,
                       Transport transport, std::optional<std::uint64_t> body_limit);

}  // namespace lumora::pkgr
