// A test fixture for the jami tool: loaded with LD_PRELOAD, it stops the process at its first
// write into a regular file other than standard input, output and error (the output's data), so
// that a test can look at the output while it is being written and signal the process at that
// very point instead of guessing the moment by time.
//
//   JAMI_TEST_STOPPED=FILE  where to stop: FILE is created once the process waits there.
//
// The process then waits for signals for good. Every signal gets its default handling back at
// start, whatever the process was started with (a shell starts a background job with SIGINT and
// SIGQUIT ignored, some test runners ignore SIGPIPE), so that a test can send any of them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

bool stopped = false;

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

// Stops here when fd is the first regular file written to (and a stop was asked for).
void maybe_stop(int fd) {
  const char* marker = std::getenv("JAMI_TEST_STOPPED");
  if (stopped || marker == nullptr || fd <= 2) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  stopped = true;
  const int m = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m >= 0) ::close(m);
  for (;;) ::pause();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  maybe_stop(fd);
  static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return real(fd, buf, n);
}
