// The jami tool's platform needs on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "gongjv/jami_io.h"
#include "tool_platform.h"

namespace jami_tool {

void guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // Open for the other direction: reads from (or writes to) it fail with EBADF.
    const int placeholder = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

namespace {

// The signals whose default action ends the process and that a handler can catch, besides the
// real-time ones (all of which end it by default). Aliases (SIGIOT, SIGPOLL) are the same numbers.
constexpr int kEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Signals that an instruction raises (si_code > 0): running it again raises it again.
bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
         sig == SIGSYS;
}

#ifdef NSIG
constexpr int kSignals = NSIG;
#else
constexpr int kSignals = 65;
#endif

// Each signal's handling before the tool took it over, given back before a fault acts again.
struct sigaction g_before[kSignals];

void on_signal(int sig, siginfo_t* info, void*) {
  // The file-size limit, reached by a write of this process (the kernel sends the signal as if
  // from the process itself): the write fails with EFBIG and the operation is refused like any
  // failed write, its temporaries removed and the old output left as it was.
  if (sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid())
    return;
  gongjv::jami_io::remove_temporaries();
  // A fault comes back when the instruction runs again, to the handling it had before (a
  // sanitizer's report); a signal sent from outside is sent again, to its default action (it
  // acts when this handler returns).
  if (info != nullptr && info->si_code > 0 && is_fault(sig)) {
    ::sigaction(sig, &g_before[sig], nullptr);
    return;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void take_over(int sig) {
  if (sig <= 0 || sig >= kSignals) return;
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) return;  // an ignored signal stays ignored (nohup)
  if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == on_signal) return;  // an alias
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO;
  sigfillset(&sa.sa_mask);  // the clean-up runs whole
  g_before[sig] = old;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void remove_temporaries_on_signals() {
  for (int sig : kEnding) take_over(sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take_over(sig);
#endif
}

bool stderr_is_terminal() { return ::isatty(2) == 1; }

bool stdout_on_stderr_terminal() {
  struct stat out {
  }, err{};
  return ::isatty(1) == 1 && ::isatty(2) == 1 && ::fstat(1, &out) == 0 && ::fstat(2, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

TerminalState stderr_terminal() {
  TerminalState t;
  struct winsize ws {};
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0) t.columns = ws.ws_col;
  const pid_t owner = ::tcgetpgrp(2);
  t.foreground = owner == -1 || owner == ::getpgrp();
  return t;
}

namespace {

volatile sig_atomic_t g_continued = 0;

void on_continue(int) { g_continued = 1; }

}  // namespace

bool continued_since() {
  static const bool watching = [] {
    struct sigaction sa {};
    sa.sa_handler = on_continue;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGCONT, &sa, nullptr) == 0;
  }();
  if (!watching || g_continued == 0) return false;
  g_continued = 0;
  return true;
}

}  // namespace jami_tool
