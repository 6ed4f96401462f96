/*
 * Tests StagedFile, which prepares new content for a destination file and changes the destination
 * only on commit. With Naming::Unique the content goes to a separate temporary file, so dropping
 * the object without commit leaves the old file and no leftover name. With Naming::InPlace the
 * destination itself is opened and written, and a symbolic link there is refused.
 */
#include "staged_file.h"

#include <unistd.h>

#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(StagedFile, TheDestinationChangesOnlyOnCommit) {
  TempDir dir;
  write_file(dir / "index.json", "old");
  {
    // Destroyed without commit: the destination keeps "old" and the temporary file must be gone.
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

TEST(StagedFile, InPlaceWritesTheDestinationItselfAndRefusesALink) {
  TempDir dir;
  // Older content that is longer than the new content shows that the write truncates instead of
  // overwriting only a prefix.
  write_file(dir / "a.txt", "older and longer than the new content");
  StagedFile staged(dir / "a.txt", StagedFile::Naming::InPlace);
  EXPECT_EQ(staged.temp_path(), dir / "a.txt");
  staged.write("new");
  staged.commit();
  EXPECT_EQ(read_file(dir / "a.txt"), "new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt"}));

  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "b.txt");
  // Opening the link fails with the system's error text, and the link's target keeps its content.
  EXPECT_EQ(testing::error_chain([&] { StagedFile(dir / "b.txt", StagedFile::Naming::InPlace); }),
            "无法写入文件: " + (dir / "b.txt").native() +
                " <- Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST(StagedFile, UniqueNamesLetWritersStageOneFileAtOnce) {
  TempDir dir;
  StagedFile first(dir / "m.json", StagedFile::Naming::Unique);
  StagedFile second(dir / "m.json", StagedFile::Naming::Unique);
  // Two writers staging one destination get different temporary names, and the later commit wins.
  EXPECT_NE(first.temp_path(), second.temp_path());
  first.write("first");
  second.write("second");
  first.commit();
  second.commit();
  EXPECT_EQ(read_file(dir / "m.json"), "second");
}

}  // namespace
}  // namespace lumora::pkgr
