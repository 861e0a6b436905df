// A test fixture for the jami tool: loaded with LD_PRELOAD, it cuts a file short at the first
// positional read of it, so that a test sees the input shrink while it is being read.
//
//   JAMI_TEST_CUT=SIZE:FILE  FILE is cut to SIZE bytes when the process first reads it by pread.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

bool cut = false;

void maybe_cut(int fd) {
  const char* spec = std::getenv("JAMI_TEST_CUT");
  if (cut || spec == nullptr) return;
  char* path = nullptr;
  const long long size = std::strtoll(spec, &path, 10);
  if (path == nullptr || *path != ':') return;
  ++path;
  struct stat a {
  }, b{};
  if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
    return;
  cut = true;
  (void)!::truncate(path, static_cast<off_t>(size));
}

ssize_t forward(const char* name, int fd, void* buf, size_t n, off_t off) {
  maybe_cut(fd);
  static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, name));
  return real(fd, buf, n, off);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off) {
  return forward("pread", fd, buf, n, off);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
  return forward("pread64", fd, buf, n, off);
}
