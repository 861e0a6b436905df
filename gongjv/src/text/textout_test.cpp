#include "gongjv/textout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "textout_stream.h"

namespace {

using gongjv::detail::ConsoleTextBuf;
using gongjv::detail::gbk_complete_prefix;

const std::string kWinGbk = "\xC4\xE3\xD3\xAE\xC1\xCB";               // 你赢了
const std::string kWinUtf8 = "\xE4\xBD\xA0\xE8\xB5\xA2\xE4\xBA\x86";  // 你赢了
const std::string kStatusGbk = "\xD7\xF8\xB1\xEA:(";                  // 坐标:(
const std::string kStatusUtf8 = "\xE5\x9D\x90\xE6\xA0\x87:(";

TEST(GbkToUtf8, ConvertsChineseAndKeepsAscii) {
  EXPECT_EQ(gongjv::gbk_to_utf8(kWinGbk), kWinUtf8);
  EXPECT_EQ(gongjv::gbk_to_utf8(kStatusGbk + "12,3)  "), kStatusUtf8 + "12,3)  ");
  EXPECT_EQ(gongjv::gbk_to_utf8(""), "");
  // Full-width comma and exclamation mark of the self-test text.
  EXPECT_EQ(gongjv::gbk_to_utf8("\xA3\xAC\xA3\xA1"), "\xEF\xBC\x8C\xEF\xBC\x81");
}

TEST(GbkToUtf8, InvalidBytesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(gongjv::gbk_to_utf8("a\xFF"
                                "b"),
            "a" + fffd + "b");
  EXPECT_EQ(gongjv::gbk_to_utf8("\xC4"), fffd);  // a lead byte with nothing after it
  EXPECT_EQ(gongjv::gbk_to_utf8(std::string("\0x", 2)), std::string("\0x", 2));
}

TEST(GbkCompletePrefix, HoldsBackALeadByteAtTheEnd) {
  struct Case {
    std::string bytes;
    std::size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {kWinGbk, 6},
      {kWinGbk.substr(0, 5), 4},
      {"a\xC4", 1},
      {"\xC4"
       "A",
       2},          // a second byte may lie in the ASCII range
      {"\x80", 1},  // not a lead byte
  };
  for (const Case& c : cases) EXPECT_EQ(gbk_complete_prefix(c.bytes), c.whole) << c.bytes;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(ch ^ 0x20);
  return "<" + out + ">";
}

TEST(ConsoleTextBuf, ForwardsOnFlushOnlyAndConvertsNonAsciiRuns) {
  std::stringbuf sink;
  ConsoleTextBuf buf(&sink, &gongjv::gbk_to_utf8);
  std::ostream out(&buf);
  out << "\033[1;1H" << kStatusGbk << 7;
  EXPECT_EQ(sink.str(), "");  // nothing reaches the console before the flush
  out.flush();
  EXPECT_EQ(sink.str(), "\033[1;1H" + kStatusUtf8 + "7");

  // A character split across two writes, with a flush between them.
  out << kWinGbk.substr(0, 3);
  out.flush();
  EXPECT_EQ(sink.str(), "\033[1;1H" + kStatusUtf8 + "7" + "\xE4\xBD\xA0");
  out << kWinGbk.substr(3) << std::flush;
  EXPECT_EQ(sink.str(), "\033[1;1H" + kStatusUtf8 + "7" + kWinUtf8);
}

TEST(ConsoleTextBuf, OnlyNonAsciiRunsGoToTheConverter) {
  std::stringbuf sink;
  ConsoleTextBuf buf(&sink, &to_upper);
  std::ostream out(&buf);
  out << "ab\xC4\xE3"
         "cd\xC1\xCB"
      << std::flush;
  EXPECT_EQ(sink.str(), std::string("ab<\xE4\xC3>cd<\xE1\xEB>"));
}

TEST(ConsoleTextBuf, PassesThroughWithoutAConverterAndForwardsLargeWrites) {
  std::stringbuf sink;
  ConsoleTextBuf buf(&sink, nullptr, /*limit=*/8);
  std::ostream out(&buf);
  const std::string text = "0123456789" + kWinGbk;
  out << text;
  EXPECT_EQ(sink.str(), text);  // over the limit: handed on without a flush
  out << kWinGbk.substr(0, 1);
  out.flush();
  EXPECT_EQ(sink.str(), text);  // the lone lead byte waits for its partner
  out << kWinGbk.substr(1) << std::flush;
  EXPECT_EQ(sink.str(), text + kWinGbk);
}

}  // namespace
