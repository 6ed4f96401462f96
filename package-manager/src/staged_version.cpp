#include "staged_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "error.h"
#include "fsxg.h"
#include "index.h"
#include "path.h"
#include "staged_file.h"
#include "unique_path.h"

namespace lumora::pkgr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingPrefix = ".lumora-pkgr-staging-";

fs::path built_part(const fs::path& root) {
  return root / "new";
}

fs::path set_aside_part(const fs::path& root) {
  return root / "old";
}

Error move_error(const fs::path& from, const fs::path& to, int error) {
  return os_error(error).wrapped_in("无法将 " + display(from) + " 移动到 " + display(to));
}

bool rename_quietly(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool absent(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// One move of a staged file or directory into place, and how to take it back.
class Move {
 public:
  // Moves `from` to `to`. What `to` held ends up at `from` (exchanged) or at `aside`.
  Move(fs::path from, fs::path to, fs::path aside)
      : from_(std::move(from)), to_(std::move(to)), aside_(std::move(aside)) {
    if (::renameat2(AT_FDCWD, from_.c_str(), AT_FDCWD, to_.c_str(), RENAME_NOREPLACE) == 0) {
      how_ = How::Added;
      return;
    }
    int error = errno;
    if (error == EEXIST) {
      if (::renameat2(AT_FDCWD, from_.c_str(), AT_FDCWD, to_.c_str(), RENAME_EXCHANGE) == 0) {
        how_ = How::Exchanged;
        return;
      }
      error = errno;
    }
    // Network and FUSE file systems refuse the flags with EINVAL.
    if (error != EINVAL && error != ENOSYS) throw move_error(from_, to_, error);
    move_without_flags();
  }

  // Puts back what `to` held; false when that failed.
  bool undo() noexcept {
    switch (how_) {
      case How::Added: return rename_quietly(to_, from_);
      case How::Exchanged:
        return ::renameat2(AT_FDCWD, from_.c_str(), AT_FDCWD, to_.c_str(), RENAME_EXCHANGE) == 0;
      case How::MovedAside: return rename_quietly(to_, from_) && rename_quietly(aside_, to_);
    }
    return false;
  }

 private:
  enum class How { Added, Exchanged, MovedAside };

  // The lock keeps every other command away, so testing the destination and then renaming
  // is safe; a stored copy is renamed aside first, since a plain rename cannot replace a
  // directory that holds files.
  void move_without_flags() {
    if (absent(to_)) {
      if (!rename_quietly(from_, to_)) throw move_error(from_, to_, errno);
      how_ = How::Added;
      return;
    }
    fsxg::create_directory(aside_.parent_path());
    if (!rename_quietly(to_, aside_)) throw move_error(to_, aside_, errno);
    if (!rename_quietly(from_, to_)) {
      int error = errno;
      rename_quietly(aside_, to_);
      throw move_error(from_, to_, error);
    }
    how_ = How::MovedAside;
  }

  fs::path from_;
  fs::path to_;
  fs::path aside_;
  How how_ = How::Added;
};

// Puts back what was set aside where nothing has taken its place, then removes the staging
// directory, unless something set aside could not go back: that stays for the next command.
void clear_staging(const fs::path& package_folder, const fs::path& root) {
  fs::path set_aside = set_aside_part(root);
  std::vector<std::string> names;
  if (!absent(set_aside)) {
    try {
      names = fsxg::list_names(set_aside);
    } catch (const Error&) {
      return;
    }
  }
  bool all_back = true;
  for (const std::string& name : names) {
    fs::path stored = package_folder / name;
    if (absent(stored)) all_back &= rename_quietly(set_aside / name, stored);
  }
  // What is removed here is a copy that no record names, so a failure only leaves it for
  // the next command to try again.
  std::error_code ignored;
  if (all_back) fs::remove_all(root, ignored);
}

}  // namespace

StagedVersion::StagedVersion(const fs::path& package_folder, const std::string& version)
    : folder_(package_folder), version_(version), made_folder_(!fsxg::path_exists(package_folder)) {
  if (made_folder_) {
    folder_listed_ = RemovedOnInterrupt(folder_, RemovedOnInterrupt::Kind::EmptyDirectory);
  }
  try {
    fsxg::create_directory(folder_);
    UniquePath made = create_unique(
        folder_, kStagingPrefix, "", RemovedOnInterrupt::Kind::Tree, [](const fs::path& path) {
          if (::mkdir(path.c_str(), 0777) == 0) return true;
          if (errno == EEXIST) return false;
          throw os_error(errno).wrapped_in("无法创建目录: " + display(path));
        });
    root_ = std::move(made.path);
    listed_ = std::move(made.listed);
    build_ = built_part(root_) / version_;
    fsxg::create_directory(build_);
  } catch (...) {
    remove_what_is_left();
    throw;
  }
}

StagedVersion::~StagedVersion() {
  remove_what_is_left();
}

void StagedVersion::remove_what_is_left() {
  if (!root_.empty()) clear_staging(folder_, root_);
  if (made_folder_ && !placed_) ::rmdir(folder_.c_str());
}

void StagedVersion::put_in_place(const std::optional<std::string>& history,
                                 const std::function<void()>& record) {
  fs::path history_file = built_part(root_) / kVersionHistoryFile;
  if (history) replace_file(history_file, *history, StagedFile::Naming::InPlace);
  // A stop between two moves, or between a move and its undoing, would leave a stored copy
  // aside or the records of a version that is not there.
  StoppingSignalsBlocked blocked;
  std::vector<Move> moves;
  auto move = [&](const fs::path& built) {
    fs::path name = built.filename();
    moves.emplace_back(built, folder_ / name, set_aside_part(root_) / name);
  };
  try {
    move(build_);
    if (history) move(history_file);
    if (record) record();
  } catch (...) {
    for (auto undone = moves.rbegin(); undone != moves.rend(); ++undone) {
      // What could not go back is left to the next command, which puts it back.
      if (!undone->undo()) listed_.release();
    }
    throw;
  }
  placed_ = true;
  folder_listed_.release();
}

bool is_staging_name(std::string_view name) {
  return is_unique_name(name, kStagingPrefix, "");
}

void clear_abandoned_staging(const fs::path& package_folder, std::string_view name) {
  clear_staging(package_folder, package_folder / name);
}

}  // namespace lumora::pkgr
