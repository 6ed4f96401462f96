#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "removed_on_interrupt.h"

namespace lumora::pkgr {

// A file that replaces its destination whole or not at all. It is written as a temporary
// file in the destination's directory and renamed over the destination by commit(); until
// then the destination keeps what it held. The temporary file is removed when the staged
// file is dropped uncommitted, and when a stopping signal ends the process. Every failure
// comes wrapped in `failure_context`, by default "无法写入文件: <path>", the system's error
// as its cause.
class StagedFile {
 public:
  enum class Naming {
    // The destination itself, for a file in a directory that the command builds as a whole
    // and that nothing reads before it is put in place: no other name can collide with one of
    // the directory's own files, and the directory's removal takes the file along.
    InPlace,
    // ".<name>.<pid>-<n>.tmp": for files that writers without a common lock stage at once.
    Unique,
  };

  // Whether `name` is a temporary name that Unique gives the file named `file`.
  static bool is_temp_name(std::string_view name, std::string_view file);

  // Creates the temporary file, open for reading and writing, with `mode` (less the umask).
  // The directory must exist.
  StagedFile(const std::filesystem::path& destination, Naming naming, mode_t mode = 0666,
             std::string failure_context = {});
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& temp_path() const { return temp_path_; }
  const std::filesystem::path& destination() const { return destination_; }

  // Appends all of `bytes`; throws the file system's error, or "write zero".
  void write(std::string_view bytes);
  // Renames the temporary file over the destination (closes it, for InPlace).
  void commit();

 private:
  std::filesystem::path destination_;
  std::string failure_context_;
  std::filesystem::path temp_path_;
  UniqueFd fd_;
  RemovedOnInterrupt listed_;
  bool pending_ = true;
};

// Replaces the file at `path` with `bytes` through a staged file whose failures come wrapped
// in `failure_context` (by default the staged file's own).
void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  StagedFile::Naming naming, std::string failure_context = {});

}  // namespace lumora::pkgr
