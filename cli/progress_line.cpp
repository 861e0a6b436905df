// The jami tool's progress line (progress_line.h).
#include "progress_line.h"

#include <cmath>
#include <cstdio>

namespace jami_tool {

std::string size_text(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  // Stops at the last unit, so the index stays inside the table and larger values just keep
  // growing in EiB.
  while (bytes >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  // The limits lie where rounding would add a digit: 9.996 KiB would print as 10.00 with two
  // decimals, so it takes the next case and prints 10.0. 1536 bytes print as 1.50 KiB.
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else if (bytes < 9.995)
    std::snprintf(buf, sizeof buf, "%.2f %s", bytes, kUnits[unit]);
  else if (bytes < 99.95)
    std::snprintf(buf, sizeof buf, "%.1f %s", bytes, kUnits[unit]);
  else
    std::snprintf(buf, sizeof buf, "%.0f %s", bytes, kUnits[unit]);
  return buf;
}

std::string time_text(double seconds) {
  const auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : std::llround(seconds));
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
  return buf;
}

// With a total of 0 there is no percentage and no time left. 512 MiB of 1 GiB after 4 seconds
// gives "512 MiB / 1.00 GiB (50%), 128 MiB/s, 0:04 left".
std::string progress_text(std::uint64_t done, std::uint64_t total, double seconds) {
  std::string line = size_text(static_cast<double>(done));
  if (total > 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, " (%d%%)",
                  static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)));
    line += " / " + size_text(static_cast<double>(total)) + pct;
  }
  if (seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    line += ", " + size_text(rate) + "/s";
    // done <= total keeps the unsigned subtraction from wrapping.
    if (total > 0 && rate > 0 && done <= total)
      line += ", " + time_text(static_cast<double>(total - done) / rate) + " left";
  }
  return line;
}

std::string progress_text(std::uint64_t done, std::uint64_t total, double seconds,
                          std::size_t width) {
  std::string line = progress_text(done, total, seconds);
  // Width 0 sets no limit. At width 30 the 46 characters of the example above shrink to 35 without
  // the time, then to 24 without the rate.
  if (width == 0 || line.size() <= width) return line;
  // The parts after the bytes done are ", RATE" and ", TIME left", and " / TOTAL (PCT)" before
  // them: dropped from the end while the line is too long.
  for (std::size_t cut; line.size() > width && (cut = line.rfind(", ")) != std::string::npos;)
    line.resize(cut);
  if (line.size() > width) {
    const std::size_t cut = line.find(" / ");
    if (cut != std::string::npos) line.resize(cut);
  }
  if (line.size() > width) line.resize(width);
  return line;
}

void ProgressLine::update(std::uint64_t done, std::uint64_t total, double seconds,
                          std::size_t columns, bool foreground) {
  if (!foreground) {
    forget();
    return;
  }
  if (seconds < after_) return;
  // A negative shown_at_, as clear leaves it, lets the next line appear without waiting for
  // every_.
  if (shown_at_ >= 0 && seconds - shown_at_ < every_) return;
  shown_at_ = seconds;
  // The last column is left free: a character there wraps the line on some terminals.
  const std::size_t room = columns > 1 ? columns - 1 : columns;
  const std::string text = progress_text(done, total, seconds, room);
  // Spaces cover what a longer line before left (no terminal control sequence is needed).
  std::size_t cover = width_;
  // On a terminal that has become narrower, blanks beyond the room would wrap onto the next line.
  if (room > 0 && cover > room) cover = room;
  std::string bytes(1, '\r');
  bytes += text;
  if (text.size() < cover) bytes.append(cover - text.size(), ' ');
  // Counts the blanks too: 40 characters over an earlier 46 add 6 spaces and leave width_ at 46.
  width_ = text.size() > cover ? text.size() : cover;
  write_(bytes);
}

void ProgressLine::clear(bool foreground) {
  if (!foreground) forget();
  if (width_ == 0) return;
  // One return, width_ spaces and another return, so the cursor ends at the start of the blanked
  // line.
  std::string bytes(width_ + 2, ' ');
  bytes.front() = '\r';
  bytes.back() = '\r';
  write_(bytes);
  width_ = 0;
  shown_at_ = -1;
}

}  // namespace jami_tool
