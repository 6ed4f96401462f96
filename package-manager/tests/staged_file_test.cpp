#include "staged_file.h"

#include <unistd.h>

#include "test_support.h"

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

}  // namespace
}  // namespace lumora::pkgr
