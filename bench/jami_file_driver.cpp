// Small driver for bench/file_bench.sh: runs one jami file operation so that
// its wall time and peak memory can be measured from outside.
#include <cstdio>
#include <cstring>

#include "gongjv/jami.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "encrypt") != 0 && std::strcmp(argv[1], "decrypt") != 0)) {
    std::fprintf(stderr, "usage: %s encrypt|decrypt INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  bool ok = std::strcmp(argv[1], "encrypt") == 0 ? jami::encryptFile(argv[2], argv[3])
                                                 : jami::decryptFile(argv[2], argv[3]);
  return ok ? 0 : 1;
}
