/*
 * Computes a file's SHA-256 while the file is written. appended() hashes bytes inline until the
 * running total would pass 4 MiB. Past that point it starts a follower thread that reads the file
 * back with pread, starting from the first unhashed offset, and hashes up to the latest written_.
 * mutex_ guards written_, writer_done_ and read_error_, and the condition variable wakes the
 * follower. hash_ belongs to the follower until stop_follower() joins it. finish() must come after
 * the last appended() call.
 */
#include "written_file_hash.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "error.h"
#include "removed_on_interrupt.h"

namespace lumora::pkgr {

namespace {

// Below this a second thread costs more than it saves.
constexpr uint64_t kInlineLimit = 4 << 20;
// The follower reads at most 1 MiB per pread, so its buffer stays the same size whatever the
// file's size.
constexpr size_t kReadBackSize = 1 << 20;

}  // namespace

WrittenFileHash::~WrittenFileHash() {
  // This is set before joining, so a follower still behind the writer stops at its next read
  // instead of hashing the rest of the file.
  abandoned_ = true;
  stop_follower();
}

void WrittenFileHash::appended(std::string_view bytes) {
  if (follower_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      written_ += bytes.size();
    }
    more_written_.notify_one();
    return;
  }
  // With 3 MiB hashed, a 1 MiB chunk still fits at exactly 4 MiB. One more byte starts the
  // follower at offset 4 MiB.
  if (written_ + bytes.size() <= kInlineLimit) {
    hash_.update(bytes);
    written_ += bytes.size();
    return;
  }
  uint64_t hashed = written_;
  written_ += bytes.size();
  // The follower inherits the blocked signals: the cleanup they run belongs to the command's
  // own thread, where a second signal waits for the first cleanup to end.
  StoppingSignalsBlocked blocked;
  follower_ = std::thread(&WrittenFileHash::follow, this, hashed);
}

std::string WrittenFileHash::finish() {
  stop_follower();
  if (read_error_ != 0) throw os_error(read_error_);
  return hash_.hex_digest();
}

void WrittenFileHash::stop_follower() {
  if (!follower_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    writer_done_ = true;
  }
  more_written_.notify_one();
  follower_.join();
}

void WrittenFileHash::follow(uint64_t from) {
  std::vector<char> buffer(kReadBackSize);
  uint64_t offset = from;
  for (;;) {
    uint64_t target;
    {
      std::unique_lock lock(mutex_);
      more_written_.wait(lock, [&] { return written_ > offset || writer_done_; });
      // The follower only returns here once writer_done_ is set and every written byte has been
      // hashed.
      if (written_ == offset) return;
      target = written_;
    }
    while (offset < target) {
      if (abandoned_) return;
      size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), target - offset));
      ssize_t got = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        std::lock_guard lock(mutex_);
        read_error_ = got < 0 ? errno : EIO;
        return;
      }
      hash_.update(std::string_view(buffer.data(), static_cast<size_t>(got)));
      offset += static_cast<uint64_t>(got);
    }
  }
}

}  // namespace lumora::pkgr
