// The jami tool's progress line: its text, and when it is written and erased.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jami_tool::progress_text;
using jami_tool::ProgressLine;

TEST(ProgressLine, TextTable) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t done, total;
    double seconds;
    const char* want;
  } cases[] = {
      {0, 0, 0, "0 B"},
      {812, 0, 0, "812 B"},
      {1536, 0, 1, "1.50 KiB, 1.50 KiB/s"},
      {23 * MiB + 400 * 1024, 0, 2, "23.4 MiB, 11.7 MiB/s"},
      {512 * MiB, GiB, 3, "512 MiB / 1.00 GiB (50%), 171 MiB/s, 0:03 left"},
      {GiB, GiB, 4, "1.00 GiB / 1.00 GiB (100%), 256 MiB/s, 0:00 left"},
      {MiB, 100 * GiB, 2, "1.00 MiB / 100 GiB (0%), 512 KiB/s, 56:53:18 left"},
      {3 * GiB, 4 * GiB, 90, "3.00 GiB / 4.00 GiB (75%), 34.1 MiB/s, 0:30 left"},
      {10 * MiB, 20 * MiB, 0, "10.0 MiB / 20.0 MiB (50%)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_text(c.done, c.total, c.seconds), c.want)
        << c.done << " of " << c.total << " in " << c.seconds << " s";
}

std::string g_written;
void keep(const std::string& bytes) { g_written += bytes; }

// Nothing within the first second; then one line rewritten in place, no more often than asked,
// spaces covering a longer line before it; cleared to blanks and back to the line's start.
TEST(ProgressLine, ShownLateRewrittenAndErased) {
  g_written.clear();
  ProgressLine line(keep, 1.0, 0.2);
  line.update(100, 1000, 0.5);
  EXPECT_EQ(g_written, "");
  line.clear();
  EXPECT_EQ(g_written, "") << "a line never shown is not erased";
  line.update(100 << 20, 0, 1.0);
  EXPECT_EQ(g_written, "\r100 MiB, 100 MiB/s");
  line.update(101 << 20, 0, 1.1);
  EXPECT_EQ(g_written, "\r100 MiB, 100 MiB/s") << "rewritten within 0.2 s";
  g_written.clear();
  line.update(1000, 0, 2.0);
  EXPECT_EQ(g_written, "\r1000 B, 500 B/s" + std::string(3, ' '));
  g_written.clear();
  line.clear();
  EXPECT_EQ(g_written, "\r" + std::string(18, ' ') + "\r");
}

// A narrow terminal: the line is cut to one column less than the width (the last column left
// free, so that it never wraps), dropping the time left, then the rate, then the total.
TEST(ProgressLine, TextFitsTheWidth) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
  struct Case {
    std::size_t width;
    const char* want;
  } cases[] = {
      {0, "512 MiB / 1.00 GiB (50%), 171 MiB/s, 0:03 left"},
      {200, "512 MiB / 1.00 GiB (50%), 171 MiB/s, 0:03 left"},
      {46, "512 MiB / 1.00 GiB (50%), 171 MiB/s, 0:03 left"},
      {45, "512 MiB / 1.00 GiB (50%), 171 MiB/s"},
      {35, "512 MiB / 1.00 GiB (50%), 171 MiB/s"},
      {34, "512 MiB / 1.00 GiB (50%)"},
      {24, "512 MiB / 1.00 GiB (50%)"},
      {23, "512 MiB"},
      {7, "512 MiB"},
      {3, "512"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_text(512 * MiB, GiB, 3, c.width), c.want) << c.width;
}

// At 20 columns every update stays within 19 (no wrap), its padding too, and the erase covers
// exactly what was drawn.
TEST(ProgressLine, DrawnWithinTheColumns) {
  g_written.clear();
  ProgressLine line(keep, 0, 0);
  line.update(std::uint64_t{512} << 20, std::uint64_t{1} << 30, 3, 20);
  EXPECT_EQ(g_written, "\r512 MiB");
  g_written.clear();
  line.update(100, 0, 4, 80);
  EXPECT_EQ(g_written, "\r100 B, 25 B/s");  // covers the 7 characters before
  g_written.clear();
  line.update(std::uint64_t{3} << 30, std::uint64_t{4} << 30, 90, 80);
  EXPECT_EQ(g_written, "\r3.00 GiB / 4.00 GiB (75%), 34.1 MiB/s, 0:30 left");
  g_written.clear();
  line.update(1, 0, 100, 10);  // narrowed: the cover stops at the new width less one
  EXPECT_EQ(g_written, std::string("\r1 B").append(6, ' '));
  g_written.clear();
  line.clear();
  EXPECT_EQ(g_written, std::string("\r").append(9, ' ').append("\r"));
}

// Away from the terminal's foreground (after Ctrl+Z and bg) nothing is drawn, and the line drawn
// before is never erased: the shell's prompt and the user's typing are on that line by then. A
// line forgotten (the process was stopped and continued) is not erased either.
TEST(ProgressLine, DrawsOnlyInTheForegroundAndErasesOnlyItsOwn) {
  g_written.clear();
  ProgressLine line(keep, 0, 0);
  line.update(1000, 0, 1, 80, true);
  EXPECT_EQ(g_written, "\r1000 B, 1000 B/s");
  g_written.clear();
  line.update(2000, 0, 2, 80, false);
  EXPECT_EQ(g_written, "") << "drawn while in the background";
  line.clear(true);
  EXPECT_EQ(g_written, "") << "erased a line the shell took over";
  line.update(900, 0, 3, 80, true);
  EXPECT_EQ(g_written, "\r900 B, 300 B/s") << "back in the foreground: a fresh line";
  g_written.clear();
  line.clear(false);
  EXPECT_EQ(g_written, "") << "erased from the background";
  line.update(4000, 0, 4, 80, true);
  g_written.clear();
  line.forget();
  line.clear(true);
  EXPECT_EQ(g_written, "") << "erased a forgotten line";
}

}  // namespace
