#include "staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "error.h"

namespace lumora::pkgr {

namespace {

std::filesystem::path unique_temp_name(const std::filesystem::path& destination, unsigned serial) {
  std::string name = ".";
  name += destination.filename().native();
  name += '.';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(serial);
  name += ".tmp";
  return destination.parent_path() / name;
}

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& destination, Naming naming, mode_t mode)
    : destination_(destination) {
  if (naming == Naming::InPlace) {
    temp_path_ = destination;
    // A link there would send the bytes elsewhere.
    fd_ = UniqueFd(
        ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd_) throw os_error(errno);
    return;
  }
  static unsigned serial = 0;
  for (;;) {
    temp_path_ = unique_temp_name(destination, serial++);
    // Listed before it exists, so that no moment of its life escapes the signal handler.
    listed_ = RemovedOnInterrupt(temp_path_, RemovedOnInterrupt::Kind::File);
    int fd = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      return;
    }
    int error = errno;
    listed_.release();
    if (error != EEXIST) throw os_error(error);
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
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
    if (written < 0) throw os_error(errno);
    if (written == 0) throw Error("write zero");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::commit() {
  fd_.reset();
  if (temp_path_ != destination_ && ::rename(temp_path_.c_str(), destination_.c_str()) != 0) {
    throw os_error(errno);
  }
  pending_ = false;
  listed_.release();
}

void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  StagedFile::Naming naming) {
  StagedFile staged(path, naming);
  staged.write(bytes);
  staged.commit();
}

}  // namespace lumora::pkgr
