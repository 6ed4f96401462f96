#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "crypto.h"

namespace lumora::pkgr {

// The SHA-256 of a file while it is being written. A small file is hashed from the bytes as
// they are appended; once the file outgrows a few MiB, a thread of its own reads it back and
// hashes behind the writer, so that hashing a large download overlaps receiving it.
class WrittenFileHash {
 public:
  // `fd` must be open for reading and outlive this object.
  explicit WrittenFileHash(int fd) : fd_(fd) {}
  WrittenFileHash(const WrittenFileHash&) = delete;
  WrittenFileHash& operator=(const WrittenFileHash&) = delete;
  ~WrittenFileHash();

  // `bytes` have just been appended to the file.
  void appended(std::string_view bytes);
  // The digest of everything appended; throws the error of reading the file back.
  std::string finish();

 private:
  void follow(uint64_t from);
  void stop_follower();

  int fd_;
  crypto::Sha256 hash_;  // the follower's alone while it runs
  uint64_t written_ = 0;
  std::thread follower_;
  std::mutex mutex_;
  std::condition_variable more_written_;
  bool writer_done_ = false;
  std::atomic<bool> abandoned_ = false;
  int read_error_ = 0;
};

}  // namespace lumora::pkgr
