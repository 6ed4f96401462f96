#include "static_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/debug_text.h"
#include "common/log.h"
#include "common/os_error.h"
#include "mime_types.h"
#include "request_path.h"

namespace lumora::core {

namespace {

constexpr std::string_view kLogTarget = "lumora_core::server";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

FileResponse status_only(unsigned status) {
  FileResponse response;
  response.status = status;
  return response;
}

FileResponse text_response(unsigned status, std::string_view body) {
  FileResponse response;
  response.status = status;
  response.text_body = body;
  response.content_type = kPlainText;
  return response;
}

FileResponse open_failure(const std::string& path, int error) {
  if (error == ENOENT) return status_only(404);
  if (error == EACCES || error == EPERM) return text_response(403, "file perimission error");
  log::error(kLogTarget,
             "file open error (path=" + debug_quoted(path) + "): " + os_error_text(error));
  return text_response(500, "file open error");
}

void append_index(std::string& path) {
  path.append(path.back() == '/' ? "index.html" : "/index.html");
}

// O_NONBLOCK keeps a FIFO from holding a worker thread in open(2).
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Opens what `path` names, a directory standing for its index.html (and `path` then
// naming that). The file is tried first, as most requests name one; an empty handle
// with errno set when nothing can be opened.
UniqueFd open_served_file(std::string& path, struct stat& status) {
  UniqueFd file(::open(path.c_str(), kOpenFlags));
  if (!file && errno == EACCES) {
    // A directory that may be searched but not listed still serves its index.html.
    struct stat directory;
    if (::stat(path.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
      errno = EACCES;
      return {};
    }
    append_index(path);
    file = UniqueFd(::open(path.c_str(), kOpenFlags));
  }
  if (!file || ::fstat(file.get(), &status) != 0) return {};
  if (!S_ISDIR(status.st_mode)) return file;
  append_index(path);
  file = UniqueFd(::openat(file.get(), "index.html", kOpenFlags));
  if (!file || ::fstat(file.get(), &status) != 0) return {};
  return file;
}

}  // namespace

FileResponse serve_file(const std::string& web_root, const FileRequest& request) {
  if (request.method != "GET") return text_response(405, "HTTP method not allowed");

  const RequestPath decoded = decode_request_path(request.path);
  if (decoded.outcome == RequestPath::Outcome::NotUtf8) return status_only(404);
  if (decoded.outcome == RequestPath::Outcome::RejectedSegment) {
    log::warn(kLogTarget, "rejected path segment " + debug_quoted(decoded.relative));
    return status_only(404);
  }

  std::string path;
  path.reserve(web_root.size() + decoded.relative.size() + sizeof "/index.html");
  path.append(web_root).append("/").append(decoded.relative);
  // open(2) would stop at a NUL and name another file.
  if (path.find('\0') != std::string::npos) return open_failure(path, EINVAL);
  struct stat status;
  UniqueFd file = open_served_file(path, status);
  if (!file) return open_failure(path, errno);
  // Only regular files have contents to send; a directory named index.html or a device has none.
  if (!S_ISREG(status.st_mode)) return status_only(404);

  const std::optional<std::time_t> modified = status.st_mtim.tv_sec;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  const ConditionalOutcome outcome = evaluate_conditions(request.conditions, modified);
  if (outcome == ConditionalOutcome::PreconditionFailed) return status_only(412);
  if (outcome == ConditionalOutcome::NotModified) return status_only(304);

  ByteRange range;
  if (outcome == ConditionalOutcome::HonourRange && !request.range.empty())
    range = first_byte_range(request.range, size);

  FileResponse response;
  response.file_size = size;
  response.range = range.kind;
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    response.status = 416;
    return response;
  }
  response.status = range.kind == ByteRange::Kind::Partial ? 206 : 200;
  response.body_offset = range.kind == ByteRange::Kind::Partial ? range.first : 0;
  response.body_length =
      range.kind == ByteRange::Kind::Partial ? range.last - range.first + 1 : size;
  response.content_type = mime_type_for(path);
  response.last_modified = modified;
  response.describes_file = true;
  response.file = std::move(file);
  return response;
}

}  // namespace lumora::core
