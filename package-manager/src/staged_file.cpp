#include "staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "error.h"

namespace lumora::pkgr {

namespace {

// The temporary files in flight, for the signal handler: it may only call async-signal-safe
// functions, so the paths wait in fixed buffers. `used` is set after the path is in place
// and cleared before the buffer is reused.
struct CleanupSlot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX];
};
CleanupSlot cleanup_slots[8];

extern "C" void remove_staged_files_and_stop(int signal_number) {
  for (CleanupSlot& slot : cleanup_slots) {
    if (slot.used) ::unlink(slot.path);
  }
  // Blocked while this handler runs: delivered with its default action once it returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_signal_handlers_once() {
  static const bool installed = [] {
    for (int signal_number : {SIGINT, SIGTERM}) {
      struct sigaction previous {};
      ::sigaction(signal_number, nullptr, &previous);
      // A signal that the parent set to be ignored stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = remove_staged_files_and_stop;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// -1 when every slot is taken or the path is too long: the file is then only removed by
// ordinary unwinding.
int claim_cleanup_slot(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(cleanup_slots)); ++i) {
    if (cleanup_slots[i].used) continue;
    std::memcpy(cleanup_slots[i].path, text.c_str(), text.size() + 1);
    cleanup_slots[i].used = 1;
    return i;
  }
  return -1;
}

void release_cleanup_slot(int slot) {
  if (slot >= 0) cleanup_slots[slot].used = 0;
}

std::filesystem::path temp_name(const std::filesystem::path& destination, StagedFile::Naming naming,
                                unsigned serial) {
  std::string name = ".";
  name += destination.filename().native();
  if (naming == StagedFile::Naming::Fixed) {
    name += ".part";
  } else {
    name += '.';
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(serial);
    name += ".tmp";
  }
  return destination.parent_path() / name;
}

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& destination, Naming naming, mode_t mode)
    : destination_(destination) {
  install_signal_handlers_once();
  static unsigned serial = 0;
  for (;;) {
    temp_path_ = temp_name(destination, naming, serial++);
    // Listed before it exists, so that no moment of its life escapes the signal handler.
    cleanup_slot_ = claim_cleanup_slot(temp_path_);
    // A file left at a fixed name by a killed run is emptied and reused; a link is refused.
    int exclusive = naming == Naming::Fixed ? O_TRUNC | O_NOFOLLOW : O_EXCL;
    int fd = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | exclusive, mode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      return;
    }
    int error = errno;
    release_cleanup_slot(std::exchange(cleanup_slot_, -1));
    if (error != EEXIST || naming == Naming::Fixed) throw os_error(error);
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(std::move(other.fd_)),
      cleanup_slot_(std::exchange(other.cleanup_slot_, -1)),
      pending_(std::exchange(other.pending_, false)) {}

StagedFile::~StagedFile() {
  if (pending_) ::unlink(temp_path_.c_str());
  release_cleanup_slot(cleanup_slot_);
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
  if (::rename(temp_path_.c_str(), destination_.c_str()) != 0) throw os_error(errno);
  pending_ = false;
  release_cleanup_slot(std::exchange(cleanup_slot_, -1));
}

void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  StagedFile::Naming naming) {
  StagedFile staged(path, naming);
  staged.write(bytes);
  staged.commit();
}

}  // namespace lumora::pkgr
