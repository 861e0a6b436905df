// A test fixture for the jami tool: loaded with LD_PRELOAD, it stops the process at its first
// write into a regular file other than standard input, output and error (the output's data), so
// that a test can look at the output while it is being written and signal the process at that
// very point instead of guessing the moment by time.
//
//   JAMI_TEST_STOPPED=FILE  where to stop: FILE is created once the process waits there.
//   JAMI_TEST_STOP_ON=read  stop at a positional read (pread) of such a file instead (the input's
//                           windows), or =write (the default: write and pwrite).
//   JAMI_TEST_STOP_AT=N     stop at the N-th such call (default 1).
//   JAMI_TEST_STOP_UNDER=DIR  count only files whose path starts with DIR.
//   JAMI_TEST_STOP_AFTER=1  stop once the call is done instead of before it.
//   JAMI_TEST_RESUME=FILE   go on once FILE exists (instead of waiting for signals for good).
//
// Every signal gets its default handling back at start, whatever the process was started with (a
// shell starts a background job with SIGINT and SIGQUIT ignored, some test runners ignore SIGPIPE),
// so that a test can send any of them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

bool stopped = false;
int seen = 0;

__attribute__((constructor)) void default_signals() {
  if (std::getenv("JAMI_TEST_STOPPED") == nullptr) return;
#ifdef SIGRTMAX
  const int last = SIGRTMAX;
#else
  const int last = NSIG - 1;
#endif
  for (int sig = 1; sig <= last; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
}

// True when a call of kind `kind` on fd is the one to stop at.
bool stops_here(int fd, const char* kind) {
  const char* marker = std::getenv("JAMI_TEST_STOPPED");
  if (stopped || marker == nullptr || fd <= 2) return false;
  const char* on = std::getenv("JAMI_TEST_STOP_ON");
  if (std::strcmp(on != nullptr ? on : "write", kind) != 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (const char* under = std::getenv("JAMI_TEST_STOP_UNDER")) {
    char link[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
    const std::size_t k = std::strlen(under);
    if (n < 0 || static_cast<std::size_t>(n) < k || std::strncmp(link, under, k) != 0) return false;
  }
  const char* at = std::getenv("JAMI_TEST_STOP_AT");
  return ++seen >= (at != nullptr ? std::atoi(at) : 1);
}

// Waits there: tells the test, then waits for signals, or until the resume file exists.
void stop() {
  stopped = true;
  const int m =
      ::open(std::getenv("JAMI_TEST_STOPPED"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m >= 0) ::close(m);
  const char* resume = std::getenv("JAMI_TEST_RESUME");
  if (resume == nullptr) {
    for (;;) ::pause();
  }
  const struct timespec tick = {0, 1000000};
  while (::access(resume, F_OK) != 0) ::nanosleep(&tick, nullptr);
}

template <class F>
ssize_t around(int fd, const char* kind, F call) {
  if (!stops_here(fd, kind)) return call();
  if (std::getenv("JAMI_TEST_STOP_AFTER") == nullptr) {
    stop();
    return call();
  }
  const ssize_t r = call();
  stop();
  return r;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return around(fd, "write", [&] { return real(fd, buf, n); });
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static const auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  return around(fd, "write", [&] { return real(fd, buf, n, off); });
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  static const auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
  return around(fd, "write", [&] { return real(fd, buf, n, off); });
}

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off) {
  static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
  return around(fd, "read", [&] { return real(fd, buf, n, off); });
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
  static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
  return around(fd, "read", [&] { return real(fd, buf, n, off); });
}
