// Hashes one file with crypto::file_hash and prints the digest and the seconds it took.
#include <chrono>
#include <cstdio>

#include "crypto.h"
#include "error.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pkgr_hash_bench FILE\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  try {
    std::string digest = lumora::pkgr::crypto::file_hash(argv[1]);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s %.6f\n", digest.c_str(), took.count());
  } catch (const lumora::pkgr::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
