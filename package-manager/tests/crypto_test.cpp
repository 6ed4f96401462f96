/*
 * Checks crypto::file_hash against fixed hex digests for files of patterned bytes at sizes around
 * 8192. It also checks that a path that cannot be read as a file raises the operating system's
 * error text unchanged, with no added context.
 */
#include "crypto.h"

#include "test_support.h"

namespace lumora::pkgr {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Byte i is i mod 251, so byte 250 is 250 and byte 251 is 0 again; each size gets the same
// reproducible content the digests were taken over.
std::string pattern_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

struct HashCase {
  size_t size;
  const char* digest;
};

TEST(FileHash, MatchesKnownDigestsAroundTheReadSize) {
  const HashCase cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
      {8191, "a7ff4cc384f150c0763c051418a0084ded32bfa5863717ab5f35d3f43a5ffe1c"},
      {8192, "25df2449b2e5a35fea14e02a7158e283801a1069c9f84631b9a9dacb2f809a7f"},
      {8193, "7e3691790cd64b19d4edb1a80e988214515abeb53aa0f34ffbfe4b4bf405d120"},
      {16384, "4348e3b98e8a327b34ced39c1da9e67cdb4cd5e48e4d7960607a3ae403d35f0c"},
      {100000, "cd2df694e424bc7968cc37f47751019e5ca0cd1bdf2e479ea537c3a1c32ee1aa"},
  };
  TempDir dir;
  for (const HashCase& c : cases) {
    fs::path file = dir / std::to_string(c.size);
    testing::write_file(file, pattern_bytes(c.size));
    EXPECT_EQ(crypto::file_hash(file), c.digest) << c.size << " bytes";
  }
}

TEST(FileHash, PassesUpTheSystemError) {
  TempDir dir;
  EXPECT_EQ(testing::error_chain([&] { crypto::file_hash(dir / "missing"); }),
            "No such file or directory (os error 2)");
  EXPECT_EQ(testing::error_chain([&] { crypto::file_hash(dir.path()); }),
            "Is a directory (os error 21)");
}

}  // namespace
}  // namespace lumora::pkgr
