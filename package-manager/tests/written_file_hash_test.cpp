#include "written_file_hash.h"

#include "crypto.h"
#include "staged_file.h"
#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Small files are hashed inline, larger ones on a thread that reads the file back: the digest
// must not depend on where the switch falls or on how the bytes were cut.
TEST(WrittenFileHash, MatchesTheFileHashWhateverTheSizeAndChunks) {
  TempDir dir;
  const size_t switch_over = 4 << 20;
  for (size_t size : {size_t{0}, size_t{1}, switch_over - 1, switch_over, switch_over + 1,
                      3 * switch_over + 12345}) {
    for (size_t chunk : {size_t{4096}, size_t{1} << 20, size_t{3} << 20}) {
      StagedFile staged(dir / "f", StagedFile::Naming::InPlace);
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
  StagedFile staged(dir / "f", StagedFile::Naming::InPlace);
  WrittenFileHash hash(staged.fd());
  std::string block(8 << 20, 'x');
  staged.write(block);
  hash.appended(block);
  // Leaving the scope without finish() must join the follower, not hang or crash.
}

}  // namespace
}  // namespace lumora::pkgr
