#include "pty_terminal.h"

namespace gongjv::test_support {

Pty::Pty(winsize size) {
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty failed";
}
Pty::~Pty() {
  close_master();
  if (slave_ >= 0) ::close(slave_);
}
void Pty::resize(unsigned short rows, unsigned short cols) {
  winsize ws{rows, cols, 0, 0};
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) ADD_FAILURE() << "TIOCSWINSZ failed";
}
void Pty::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// The DEC private modes the fake terminal keeps: cursor, mouse tracking and
// encodings, focus reports.
const int kModes[9] = {25, 1000, 1002, 1003, 1004, 1005, 1006, 1015, 1016};

// The modes listed in `text` ("1000 1006").
std::set<int> mode_set(const char* text) {
  std::set<int> modes;
  char* end = nullptr;
  for (long m = std::strtol(text, &end, 10); end != text; m = std::strtol(text, &end, 10)) {
    modes.insert(static_cast<int>(m));
    text = end;
  }
  return modes;
}

}  // namespace gongjv::test_support
