// Encrypts standard input into a file with gongjv's streaming API, telling the progress on
// standard error, or cancels the work once a given number of bytes is done.
//
//   stream_progress OUT [CANCEL_AFTER_BYTES] < input
//
// Exit status: 0 encrypted, 3 cancelled (OUT as it was, nothing else left behind), 1 refused.
#include <gongjv/jami_io.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: stream_progress OUT [CANCEL_AFTER_BYTES] < input\n");
    return 2;
  }
  const std::uint64_t cancel_after = argc == 3 ? std::stoull(argv[2]) : UINT64_MAX;
  std::uint64_t last_mib = 0;
  gongjv::jami_io::options options;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (done >> 26 != last_mib >> 26) {  // a line every 64 MiB
      std::fprintf(stderr, "progress: %llu of %llu bytes\n", static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total));
      last_mib = done;
    }
    return done < cancel_after;  // false: stop now
  };
  // Standard input as an open descriptor: read to its end, in bounded memory whatever its size.
  const gongjv::jami_io::status s =
      gongjv::jami_io::encrypt(gongjv::jami_io::endpoint::descriptor(0), argv[1], options);
  if (s.code == gongjv::jami_io::errc::cancelled) {
    std::fprintf(stderr, "cancelled\n");
    return 3;
  }
  if (!s) {
    std::cerr << s.message_utf8() << '\n';
    return 1;
  }
  std::fprintf(stderr, "encrypted\n");
  return 0;
}
