// Small driver for bench/file_bench.sh: runs one jami file operation so that
// its wall time and peak memory can be measured from outside. encrypt-in-memory
// enciphers the whole text in memory whatever its size, as encryption did before
// it worked in a window, so that both can be compared in one run.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gongjv/jami.h"
#include "windowed.h"

int main(int argc, char** argv) {
  const bool in_memory = argc == 4 && std::strcmp(argv[1], "encrypt-in-memory") == 0;
  const bool encrypt = in_memory || (argc == 4 && std::strcmp(argv[1], "encrypt") == 0);
  if (argc != 4 || (!encrypt && std::strcmp(argv[1], "decrypt") != 0)) {
    std::fprintf(stderr, "usage: %s encrypt|encrypt-in-memory|decrypt INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  if (in_memory) {
    gongjv::jami_detail::EncryptWindow w;
    w.in_memory = UINT64_MAX;
    gongjv::jami_detail::set_encrypt_window(w);
  }
  bool ok = encrypt ? jami::encryptFile(argv[2], argv[3]) : jami::decryptFile(argv[2], argv[3]);
  return ok ? 0 : 1;
}
