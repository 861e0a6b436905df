// Without GONGJV_NO_GLOBAL_NAMES a program written with the unqualified names compiles as it
// did before they moved into namespace gongjv, and those names are the library's own.
#include "gongjv/gongjv.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

static_assert(std::is_same_v<jami, gongjv::jami>);
static_assert(std::is_same_v<HWND, gongjv::HWND>);

namespace {

TEST(NamesWithGlobals, TheUnqualifiedNamesAreTheLibrarys) {
  EXPECT_EQ(in_str(12), "12");
  EXPECT_EQ(djde1(2), 15);
  EXPECT_EQ(pzde1(5), 4);
  EXPECT_EQ(jami::toHex("A"), "41");
  jami holder("x");
  holder.jiami_zj();
  EXPECT_EQ(holder.jiemi(), "x");
  void (*clear)(int) = cd;
  EXPECT_EQ(clear, &gongjv::cd);
  HWND none{};
  EXPECT_FALSE(SetWindowTopMost(none, false, false));
#ifndef _WIN32
  EXPECT_EQ(gongjv_terminal_window(), gongjv::terminal_window());
#endif
}

}  // namespace
