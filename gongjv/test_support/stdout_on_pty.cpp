/*
 * Swaps descriptor 1 and the std::cout buffer separately, so std::cout text lands in memory while
 * stdio output reaches the pseudo-terminal. SetUp saves the state TearDown restores. Between them,
 * redirect hands out a descriptor that expect_nothing_behind checks and closes.
 */
#include "stdout_on_pty.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace gongjv::test_support {

void StdoutOnPty::SetUp() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    // nullopt marks a variable that was unset, which TearDown unsets again rather than leaving
    // empty.
    saved_env_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  ASSERT_GE(pty_.slave(), 0);
  std::fflush(stdout);
  saved_stdout_ = dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout_, 0);
  ASSERT_EQ(dup2(pty_.slave(), STDOUT_FILENO), STDOUT_FILENO);
  saved_ = std::cout.rdbuf(&capture_);
}

void StdoutOnPty::TearDown() {
  std::cout.rdbuf(saved_);
  std::fflush(stdout);
  dup2(saved_stdout_, STDOUT_FILENO);
  ::close(saved_stdout_);
  // The slave end is still open, so a blocking read would hang once the output is drained.
  fcntl(pty_.master(), F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(pty_.master(), buf, sizeof buf)) > 0;) {
    if (::write(STDOUT_FILENO, buf, static_cast<std::size_t>(n)) < 0) break;
  }
  for (auto& [name, value] : saved_env_) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

int StdoutOnPty::redirect(bool pipe_it) {
  int fd[2] = {-1, -1};
  if (pipe_it) {
    EXPECT_EQ(pipe(fd), 0);
  } else {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    // Both duplicates share one file offset and keep the temporary file alive after fclose.
    fd[0] = dup(fileno(f));
    fd[1] = dup(fileno(f));
    std::fclose(f);
  }
  std::fflush(stdout);
  dup2(fd[1], STDOUT_FILENO);
  ::close(fd[1]);
  return fd[0];
}

void StdoutOnPty::back_to_terminal() {
  std::fflush(stdout);
  ASSERT_EQ(dup2(pty_.slave(), STDOUT_FILENO), STDOUT_FILENO);
}

void StdoutOnPty::expect_nothing_behind(int readback) {
  std::fflush(stdout);
  fcntl(readback, F_SETFL, O_NONBLOCK);
  char buf[64];
  // Writes move a file's shared offset to the end, so only pread at 0 sees them; on a pipe pread
  // fails with -1 and the plain read decides.
  EXPECT_LE(pread(readback, buf, sizeof buf, 0), 0);
  EXPECT_LE(::read(readback, buf, sizeof buf), 0);
  ::close(readback);
  back_to_terminal();
}

void StdoutOnPty::use_locale(const char* locale) {
  setenv("LC_ALL", locale, 1);
  unsetenv("LC_CTYPE");
  unsetenv("LANG");
}

std::string StdoutOnPty::take() {
  std::string s = capture_.str();
  capture_.str("");
  return s;
}

}  // namespace gongjv::test_support
