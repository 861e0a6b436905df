// POSIX test support: this process's standard output (file descriptor 1) on a pseudo-terminal,
// and std::cout captured, for the console toolkit's calls, which act only on a terminal.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "pty_terminal.h"

namespace gongjv::test_support {

// Collects what is written and counts the flushes.
class CaptureBuf : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

// A fixture that points std::cout at a capture buffer, makes standard output a pseudo-terminal
// of 27 x 80 cells (9 x 20-pixel cells), and sets the locale variables the console encoding is
// read from; puts all of it back afterwards. Whatever reached the pseudo-terminal (test failure
// messages) is passed on to the real standard output.
class StdoutOnPty : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The terminal now has `rows` x `cols` cells.
  void resize(unsigned short rows, unsigned short cols) { pty_.resize(rows, cols); }
  // Standard output becomes a file (a pipe when `pipe_it`) instead of the terminal; returns its
  // descriptor for reading back.
  int redirect(bool pipe_it);
  // Standard output is the terminal again (after redirect).
  void back_to_terminal();
  // Expects that nothing reached the file or pipe `readback` (from redirect), closes it and makes
  // standard output the terminal again.
  void expect_nothing_behind(int readback);
  // LC_ALL is `locale`, LC_CTYPE and LANG unset.
  void use_locale(const char* locale);
  // What std::cout was given since the last call.
  std::string take();

  CaptureBuf capture_;

 private:
  Pty pty_{winsize{27, 80, 720, 540}};
  std::streambuf* saved_ = nullptr;
  int saved_stdout_ = -1;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
};

}  // namespace gongjv::test_support
