// POSIX test support: pseudo-terminals for the terminal layer's and the console toolkit's tests.
//   Pty          a pseudo-terminal pair of a given size
//   PtyTerminal  plays the terminal on a Pty (answering queries, keeping the DEC private modes the
//                program sets, sending keys) for a child process whose controlling terminal it
//                is, and which runs the code under test (Child: its side)
// StdoutOnPty (stdout_on_pty.h) puts this process's standard output on a Pty.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gongjv/terminal.h"

namespace gongjv::test_support {

// A pseudo-terminal pair of `size` (a test failure when none can be had).
class Pty {
 public:
  explicit Pty(winsize size);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  // The terminal now has `rows` x `cols` cells (the kernel sends SIGWINCH to its foreground
  // process group).
  void resize(unsigned short rows, unsigned short cols);
  // Closes the terminal's side: the program's side is hung up.
  void close_master();

 private:
  int master_ = -1, slave_ = -1;
};

using Clock = std::chrono::steady_clock;

struct TerminalKind {
  bool kitty = false;        // answers the keyboard protocol query
  bool pixel_mouse = false;  // reports mode 1016 as supported
  unsigned short rows = 27, cols = 80, xpixels = 0, ypixels = 0;
  int reply_delay_ms = 0;       // replies reach the program this late (a slow link)
  bool answers_modes = false;   // answers DECRQM for every mode in kModes
  const char* modes_on = "25";  // the modes of kModes set at the start, space-separated
  // The interrupt, quit and suspend characters in the terminal's settings: -1 as they are, 0
  // disabled (stty intr undef).
  int intr = -1, quit = -1, susp = -1;
  const char* title = "user's title";  // the window title at the start
};

// The DEC private modes the fake terminal keeps: cursor, mouse tracking and
// encodings, focus reports.
extern const int kModes[9];

// The modes listed in `text` ("1000 1006").
std::set<int> mode_set(const char* text);

// The child's side: reports lines back to the test.
class Child {
 public:
  explicit Child(int fd) : fd_(fd) {}
  void report(const std::string& line) {
    std::string s = line + "\n";
    if (::write(fd_, s.data(), s.size()) < 0) _exit(90);
  }
  // Keeps reading input until `ok` holds, for up to two seconds.
  static bool eventually(const std::function<bool()>& ok) {
    for (int i = 0; i < 400; ++i) {
      gongjv::term::sleep_ms(5);
      if (ok()) return true;
    }
    return false;
  }

 private:
  int fd_;
};

// The terminal's side.
class PtyTerminal {
 public:
  explicit PtyTerminal(TerminalKind kind)
      : kind_(kind),
        pty_(winsize{kind.rows, kind.cols, kind.xpixels, kind.ypixels}),
        master_(pty_.master()),
        slave_(pty_.slave()),
        modes_(mode_set(kind.modes_on)),
        title_(kind.title) {
    tcgetattr(slave_, &found_);
    const std::pair<int, int> characters[] = {
        {VINTR, kind.intr}, {VQUIT, kind.quit}, {VSUSP, kind.susp}};
    for (auto [index, value] : characters) {
      if (value >= 0) found_.c_cc[index] = value == 0 ? _POSIX_VDISABLE : static_cast<cc_t>(value);
    }
    tcsetattr(slave_, TCSANOW, &found_);
  }
  ~PtyTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
  }

  // Runs `body` in a child whose controlling terminal is the pty (or, with
  // `no_tty`, a child with no controlling terminal at all).
  void start(const std::function<int(Child&)>& body, bool no_tty = false) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    char name[256];
    ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(pipefd[0]);
      setsid();
      ::close(master_);
      ::close(slave_);
      if (!no_tty) {
        int fd = ::open(name, O_RDWR);
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(91);
        ::close(fd);
      }
      // Standard streams away from the pty: the layer must use /dev/tty.
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      Child child(pipefd[1]);
      int code = body(child);
      _exit(code);
    }
    ::close(pipefd[1]);
    reports_ = pipefd[0];
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // From now on, while serving, sends `bytes` every `ms` milliseconds, as a
  // held key's auto-repeat does ("" stops it).
  void auto_repeat(const std::string& bytes, int ms) {
    repeat_ = bytes;
    repeat_every_ = std::chrono::milliseconds(ms);
    next_repeat_ = Clock::now();
  }

  // Serves the terminal until the child has written `needle` after `from`.
  bool wait_output(const std::string& needle, std::size_t from = 0) {
    return serve([&] { return output_.find(needle, from) != std::string::npos; });
  }
  // The child's next report line ("" on timeout).
  std::string next_report() {
    std::string line;
    serve([&] {
      std::size_t nl = reports_text_.find('\n');
      if (nl == std::string::npos) return false;
      line = reports_text_.substr(0, nl);
      reports_text_.erase(0, nl + 1);
      return true;
    });
    return line;
  }
  // Waits for the child to end; its wait status.
  int wait_exit() {
    int status = -1;
    // A child that does not end is killed by the destructor.
    if (!serve([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    pid_ = -1;
    // Collect what the child wrote last, and apply its mode changes: a child that ends quickly
    // may leave all of its closing sequences to be read here.
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    answer();
    return status;
  }

  void resize(unsigned short rows, unsigned short cols) { pty_.resize(rows, cols); }
  // The window's size now, "rows;cols".
  std::string window() const {
    winsize ws{};
    ioctl(slave_, TIOCGWINSZ, &ws);
    return std::to_string(ws.ws_row) + ";" + std::to_string(ws.ws_col);
  }

  // The terminal settings as they are now, compared with those found.
  bool settings_as_found() {
    termios now;
    tcgetattr(slave_, &now);
    return now.c_iflag == found_.c_iflag && now.c_oflag == found_.c_oflag &&
           now.c_cflag == found_.c_cflag && now.c_lflag == found_.c_lflag &&
           std::memcmp(now.c_cc, found_.c_cc, sizeof now.c_cc) == 0;
  }
  termios settings() {
    termios now;
    tcgetattr(slave_, &now);
    return now;
  }

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  // The modes of kModes set now, after everything the program wrote.
  const std::set<int>& modes() const { return modes_; }
  // The modes set when each keyboard protocol push arrived, in order.
  const std::vector<std::set<int>>& modes_at_push() const { return modes_at_push_; }
  // The window title now, and the titles saved on the terminal's title stack.
  const std::string& title() const { return title_; }
  std::size_t titles_saved() const { return title_stack_.size(); }
  // Keyboard protocol entries pushed on the user's screen (0) and on the alternate screen (1): a
  // terminal such as kitty keeps one stack per screen. A pop on an empty stack counts -1.
  int protocol_depth(int screen) const { return protocol_depth_[screen]; }
  // The queries and pushes the program sent while the user's screen showed, in order.
  const std::vector<std::string>& sent_on_users_screen() const { return on_users_screen_; }
  // The window sizes the program asked for ("rows;cols"), in order; the terminal honours them.
  const std::vector<std::string>& size_requests() const { return size_requests_; }
  // Sends `bytes` after the link's delay, in order with the replies (a key the user typed
  // while the program's last output was still on its way).
  void send_later(const std::string& bytes) { reply(bytes); }
  // What a reader of the terminal (a shell after the program) would read next: the bytes
  // before a line end the test types now, after every reply due has been sent.
  std::string pending_input() {
    if (!replies_sent()) return "(replies not sent)";
    send("\n");
    std::string line;
    pollfd p{slave_, POLLIN, 0};
    char buf[256];
    while (line.find('\n') == std::string::npos && poll(&p, 1, 2000) > 0) {
      ssize_t n = ::read(slave_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }
  // Serves the terminal until every reply due has been sent.
  bool replies_sent() {
    return serve([&] { return replies_.empty(); });
  }
  // The terminal goes away (its window closes): the program's side is hung up.
  void hang_up() {
    pty_.close_master();
    master_ = -1;
  }

 private:
  // Reads output and reports, answering queries, until `done` or 3 s pass.
  bool serve(const std::function<bool()>& done) {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd fds[2] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
      poll(fds, 2, 10);
      char buf[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
        answer();
      }
      if (master_ >= 0 && !repeat_.empty() && Clock::now() >= next_repeat_) {
        send(repeat_);
        next_repeat_ += repeat_every_;
      }
      while (master_ >= 0 && !replies_.empty() && replies_.front().first <= Clock::now()) {
        send(replies_.front().second);
        replies_.erase(replies_.begin());
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(reports_, buf, sizeof buf);
        if (n > 0) reports_text_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  // Sends a reply to a query, after the link's delay.
  void reply(const std::string& bytes) {
    replies_.emplace_back(Clock::now() + std::chrono::milliseconds(kind_.reply_delay_ms), bytes);
  }

  // Reads the program's output as a terminal would, in order: answers every
  // query and applies every DEC private mode change. An unfinished sequence
  // at the end waits for the rest.
  void answer() {
    while (answered_ < output_.size()) {
      std::size_t esc = output_.find('\x1b', answered_);
      if (esc == std::string::npos) {
        answered_ = output_.size();
        return;
      }
      if (esc + 1 >= output_.size()) {
        answered_ = esc;
        return;
      }
      if (output_[esc + 1] == ']') {
        // An operating system command, ended by BEL or ST: "2;text" or "0;text" sets the title.
        std::size_t end = output_.find_first_of("\x07\x1b", esc + 2);
        if (end == std::string::npos || (output_[end] == '\x1b' && end + 1 >= output_.size())) {
          answered_ = esc;
          return;
        }
        const std::string body = output_.substr(esc + 2, end - esc - 2);
        if (body.rfind("2;", 0) == 0 || body.rfind("0;", 0) == 0) title_ = body.substr(2);
        answered_ = end + (output_[end] == '\x1b' ? 2 : 1);
        continue;
      }
      if (output_[esc + 1] != '[') {
        answered_ = esc + 1;
        continue;
      }
      std::size_t end = esc + 2;
      while (end < output_.size() && (output_[end] < 0x40 || output_[end] > 0x7E)) ++end;
      if (end >= output_.size()) {
        answered_ = esc;
        return;
      }
      control(output_.substr(esc + 2, end - esc - 2), output_[end]);
      answered_ = end + 1;
    }
  }

  // One control sequence from the program: CSI body final.
  void control(const std::string& body, char final) {
    const bool users_screen = modes_.count(1049) == 0;
    const bool query = (final == 'u' && (body == "?" || body == ">11")) ||
                       (final == 'c' && body.empty()) || (final == 'p' && !body.empty());
    if (query && users_screen) on_users_screen_.push_back(body + final);
    if (body == "?" && final == 'u') {
      if (kind_.kitty) reply("\x1b[?0u");
    } else if (body.empty() && final == 'c') {
      reply("\x1b[?62;22c");
    } else if (body == ">11" && final == 'u') {
      modes_at_push_.push_back(modes_);
      ++protocol_depth_[users_screen ? 0 : 1];
    } else if (body == "<" && final == 'u') {
      --protocol_depth_[users_screen ? 0 : 1];
    } else if (body == "22;0" && final == 't') {
      title_stack_.push_back(title_);
    } else if (body == "23;0" && final == 't') {
      if (!title_stack_.empty()) {
        title_ = title_stack_.back();
        title_stack_.pop_back();
      }
    } else if (body.rfind("8;", 0) == 0 && final == 't') {
      // Resize to rows;cols, as a terminal that allows it does.
      const std::string size = body.substr(2);
      size_requests_.push_back(size);
      const int rows = std::atoi(size.c_str());
      const int cols = std::atoi(size.c_str() + size.find(';') + 1);
      if (rows > 0 && cols > 0)
        pty_.resize(static_cast<unsigned short>(rows), static_cast<unsigned short>(cols));
    } else if (body.size() > 2 && body[0] == '?' && body.back() == '$' && final == 'p') {
      int mode = std::atoi(body.c_str() + 1);
      int state = 0;  // not recognised
      bool known = std::find(std::begin(kModes), std::end(kModes), mode) != std::end(kModes) &&
                   (mode != 1016 || kind_.pixel_mouse);
      if (kind_.answers_modes && known) {
        state = modes_.count(mode) ? 1 : 2;
      } else if (!kind_.answers_modes && mode == 1016) {
        state = kind_.pixel_mouse ? 2 : 0;  // only the pixel query is answered
      } else if (!kind_.answers_modes) {
        return;
      }
      reply("\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y");
    } else if (body.size() > 1 && body[0] == '?' && (final == 'h' || final == 'l')) {
      std::size_t at = 1;
      while (at < body.size()) {
        std::size_t semi = body.find(';', at);
        if (semi == std::string::npos) semi = body.size();
        set_mode(std::atoi(body.substr(at, semi - at).c_str()), final == 'h');
        at = semi + 1;
      }
    }
  }

  // A mode change as xterm makes it: the mouse tracking modes are one
  // setting (switching one on replaces another; switching any off ends
  // tracking), and so are the extended mouse encodings when switched on.
  void set_mode(int mode, bool on) {
    static const std::set<int> tracking = {1000, 1002, 1003}, encodings = {1005, 1006, 1015};
    if (tracking.count(mode)) {
      for (int m : tracking) modes_.erase(m);
    } else if (encodings.count(mode) && on) {
      for (int m : encodings) modes_.erase(m);
    }
    if (on) {
      modes_.insert(mode);
    } else {
      modes_.erase(mode);
    }
  }

  TerminalKind kind_;
  Pty pty_;
  int master_, slave_, reports_ = -1;
  pid_t pid_ = -1;
  termios found_{};
  std::string output_, reports_text_;
  std::size_t answered_ = 0;
  std::vector<std::pair<Clock::time_point, std::string>> replies_;  // oldest first
  std::set<int> modes_;
  std::vector<std::set<int>> modes_at_push_;
  std::string title_;
  std::vector<std::string> title_stack_;
  int protocol_depth_[2] = {0, 0};
  std::vector<std::string> on_users_screen_;
  std::vector<std::string> size_requests_;
  std::string repeat_;
  Clock::duration repeat_every_{};
  Clock::time_point next_repeat_{};
};

}  // namespace gongjv::test_support
