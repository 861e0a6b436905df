// The jami tool's progress line: what it says (platform-free, unit-tested) and when it is shown.
#pragma once

#include <cstdint>
#include <string>

namespace jami_tool {

// The line for `done` of `total` bytes (total 0 when not known) after `seconds` of work: the
// bytes, the rate and, when the total is known, the share done and the time left, e.g.
// "512 MiB / 1.00 GiB (50%), 171 MiB/s, 0:03 left".
std::string progress_text(std::uint64_t done, std::uint64_t total, double seconds);

// progress_text in at most `width` characters (no limit for 0): the time left goes first, then the
// rate, then the share and the total; the bytes done are cut to the width as a last resort.
std::string progress_text(std::uint64_t done, std::uint64_t total, double seconds,
                          std::size_t width);

// A size in bytes as people read it: "812 B", "1.50 KiB", "23.4 MiB", "512 MiB", "1.00 GiB".
std::string size_text(double bytes);

// A time in whole seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string time_text(double seconds);

// One line rewritten in place on a terminal: shown only once the work has run for `after`
// seconds, at most every `every` seconds, and erased at the end. `write` gets the bytes to put on
// the terminal. The line never reaches the terminal's last column, so it never wraps, and only
// what it drew is ever erased.
class ProgressLine {
 public:
  using Writer = void (*)(const std::string& bytes);
  explicit ProgressLine(Writer write, double after = 1.0, double every = 0.2)
      : write_(write), after_(after), every_(every) {}
  // The progress after `seconds` of work, on a terminal `columns` wide (0 when not known).
  // Nothing is drawn unless `foreground` (the process is in the terminal's foreground process
  // group); away from it, the line drawn before is left to the shell that took the terminal over,
  // and forgotten.
  void update(std::uint64_t done, std::uint64_t total, double seconds, std::size_t columns = 0,
              bool foreground = true);
  // Forgets the line drawn, leaving it as it is: the terminal's line may hold another's text now
  // (the process was stopped and continued meanwhile).
  void forget() { width_ = 0; }
  // Erases the line if one was shown and is still this one's; nothing unless `foreground`.
  void clear(bool foreground = true);

 private:
  Writer write_;
  double after_, every_;
  double shown_at_ = -1;   // when the line was last written, -1 before the first time
  std::size_t width_ = 0;  // the length of the line on the terminal
};

}  // namespace jami_tool
