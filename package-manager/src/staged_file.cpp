/*
 * Writes a file whole or not at all: the constructor opens a temporary file beside the
 * destination, or the destination itself for InPlace, write() appends to it, and commit() closes
 * it and renames it over the destination. Until commit() succeeds, pending_ stays true and the
 * destructor unlinks temp_path_. listed_ keeps the temporary name known to the signal handler from
 * its creation until commit() releases it. replace_file runs the three steps in order for a single
 * buffer.
 */
#include "staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "error.h"
#include "path.h"
#include "unique_path.h"

namespace lumora::pkgr {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// For the file "index.json" this gives ".index.json.", so Unique names read
// ".index.json.<pid>-<n>.tmp"; is_temp_name builds the same prefix, so the two always agree.
std::string temp_prefix(std::string_view file) {
  std::string prefix = ".";
  prefix += file;
  prefix += '.';
  return prefix;
}

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& destination, Naming naming, mode_t mode,
                       std::string failure_context)
    : destination_(destination),
      failure_context_(failure_context.empty() ? "无法写入文件: " + display(destination)
                                               : std::move(failure_context)) {
  with_context(failure_context_, [&] {
    if (naming == Naming::InPlace) {
      // With InPlace, temp_path_ is the destination itself, so commit() skips the rename, and an
      // uncommitted destructor unlinks the destination.
      temp_path_ = destination;
      // A link there would send the bytes elsewhere.
      fd_ = UniqueFd(
          ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!fd_) throw os_error(errno);
      return;
    }
    int fd = -1;
    UniquePath temp = create_unique(
        destination.parent_path(), temp_prefix(destination.filename().native()), kTempSuffix,
        RemovedOnInterrupt::Kind::File, [&](const std::filesystem::path& path) {
          fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
          // EEXIST returns false so create_unique tries the next name; O_EXCL keeps an existing
          // file from ever being opened and truncated.
          if (fd < 0 && errno != EEXIST) throw os_error(errno);
          return fd >= 0;
        });
    fd_ = UniqueFd(fd);
    temp_path_ = std::move(temp.path);
    listed_ = std::move(temp.listed);
  });
}

bool StagedFile::is_temp_name(std::string_view name, std::string_view file) {
  return is_unique_name(name, temp_prefix(file), kTempSuffix);
}

// The moved-from object's pending_ becomes false, so its destructor unlinks nothing.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      failure_context_(std::move(other.failure_context_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(std::move(other.fd_)),
      listed_(std::move(other.listed_)),
      pending_(std::exchange(other.pending_, false)) {}

StagedFile::~StagedFile() {
  if (pending_) ::unlink(temp_path_.c_str());
}

void StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw os_error(errno).wrapped_in(failure_context_);
    // Without this, a write that makes no progress would loop forever.
    if (written == 0) throw Error("write zero").wrapped_in(failure_context_);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::commit() {
  fd_.reset();
  // When the rename fails, pending_ stays true, so the destructor removes the temporary file and
  // the destination keeps its old bytes.
  if (temp_path_ != destination_ && ::rename(temp_path_.c_str(), destination_.c_str()) != 0) {
    throw os_error(errno).wrapped_in(failure_context_);
  }
  pending_ = false;
  // The committed path is now the destination, so the signal handler must no longer remove it.
  listed_.release();
}

void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  StagedFile::Naming naming, std::string failure_context) {
  StagedFile staged(path, naming, 0666, std::move(failure_context));
  staged.write(bytes);
  staged.commit();
}

}  // namespace lumora::pkgr
