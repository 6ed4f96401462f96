#include "staged_file.h"

#include <unistd.h>

#include "crypto.h"
#include "test_support.h"
#include "written_file_hash.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StagedFile, TheDestinationChangesOnlyOnCommit) {
  TempDir dir;
  write_file(dir / "index.json", "old");
  {
    StagedFile dropped(dir / "index.json", StagedFile::Naming::Unique);
    dropped.write("half");
    EXPECT_EQ(read_file(dir / "index.json"), "old");
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"index.json"}));

  StagedFile staged(dir / "index.json", StagedFile::Naming::Unique);
  staged.write("new");
  staged.commit();
  EXPECT_EQ(read_file(dir / "index.json"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"index.json"}));
}

TEST(StagedFile, FixedNamesReuseALeftoverAndRefuseALink) {
  TempDir dir;
  write_file(dir / ".a.txt.part", "left by a killed run, longer than the new content");
  StagedFile staged(dir / "a.txt", StagedFile::Naming::Fixed);
  staged.write("new");
  staged.commit();
  EXPECT_EQ(read_file(dir / "a.txt"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt"}));

  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / ".b.txt.part");
  EXPECT_EQ(testing::error_chain([&] { StagedFile(dir / "b.txt", StagedFile::Naming::Fixed); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST(StagedFile, UniqueNamesLetWritersStageOneFileAtOnce) {
  TempDir dir;
  StagedFile first(dir / "m.json", StagedFile::Naming::Unique);
  StagedFile second(dir / "m.json", StagedFile::Naming::Unique);
  EXPECT_NE(first.temp_path(), second.temp_path());
  first.write("first");
  second.write("second");
  first.commit();
  second.commit();
  EXPECT_EQ(read_file(dir / "m.json"), "second");
}

// Small files are hashed inline, larger ones on a thread that reads the file back: the digest
// must not depend on where the switch falls or on how the bytes were cut.
TEST(WrittenFileHash, MatchesTheFileHashWhateverTheSizeAndChunks) {
  TempDir dir;
  const size_t switch_over = 4 << 20;
  for (size_t size : {size_t{0}, size_t{1}, switch_over - 1, switch_over, switch_over + 1,
                      3 * switch_over + 12345}) {
    for (size_t chunk : {size_t{4096}, size_t{1} << 20, size_t{3} << 20}) {
      StagedFile staged(dir / "f", StagedFile::Naming::Fixed);
      WrittenFileHash hash(staged.fd());
      std::string bytes(chunk, '\0');
      for (size_t done = 0; done < size;) {
        size_t n = std::min(chunk, size - done);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((done + i) * 7 % 253);
        staged.write(std::string_view(bytes.data(), n));
        hash.appended(std::string_view(bytes.data(), n));
        done += n;
      }
      std::string digest = hash.finish();
      staged.commit();
      EXPECT_EQ(digest, crypto::file_hash(dir / "f")) << size << " bytes in chunks of " << chunk;
    }
  }
}

TEST(WrittenFileHash, AnAbandonedHashStopsItsThread) {
  TempDir dir;
  StagedFile staged(dir / "f", StagedFile::Naming::Fixed);
  WrittenFileHash hash(staged.fd());
  std::string block(8 << 20, 'x');
  staged.write(block);
  hash.appended(block);
  // Leaving the scope without finish() must join the follower, not hang or crash.
}

}  // namespace
}  // namespace lumora::pkgr
