// With GONGJV_NO_GLOBAL_NAMES the library's names stay in namespace gongjv: this program has
// global names of its own that would clash with theirs (a redefinition, or an ambiguous call)
// and reaches the library's only through `gongjv::`. Compiling this file is most of the test.
#define GONGJV_NO_GLOBAL_NAMES
#include "gongjv/gongjv.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

// The program's own functions, variable and types under the library's names.
std::string in_str(long long n) { return "own " + std::to_string(n); }
int djde1(int index) { return -index; }
int cd = 3;
struct jami {
  int rounds = 5;
};
#ifndef _WIN32
// On Windows HWND is the platform's own type, declared globally as <windows.h> does.
struct HWND {
  int id = 0;
};
#endif

namespace {

TEST(NamesWithoutGlobals, TheProgramsOwnNamesAreTheOnesFound) {
  EXPECT_EQ(in_str(12), "own 12");
  EXPECT_EQ(djde1(2), -2);
  EXPECT_EQ(cd, 3);
  EXPECT_EQ(jami{}.rounds, 5);
#ifndef _WIN32
  EXPECT_EQ(HWND{}.id, 0);
#endif
}

TEST(NamesWithoutGlobals, TheLibrarysNamesAreReachedQualified) {
  EXPECT_EQ(gongjv::in_str(12), "12");
  EXPECT_EQ(gongjv::djde1(2), 15);
  EXPECT_EQ(gongjv::jami::toHex("A"), "41");
  EXPECT_EQ(gongjv::jami::decryptFromHex(gongjv::jami::encryptToHex("x")), "x");
  gongjv::jami holder("x");
  holder.jiami_zj();
  EXPECT_TRUE(holder.pdjiemi());
  EXPECT_FALSE(gongjv::SetWindowTopMost(gongjv::HWND{}, true, true));
#ifndef _WIN32
  EXPECT_NE(gongjv::terminal_window(), gongjv::HWND{});
#endif
}

}  // namespace
