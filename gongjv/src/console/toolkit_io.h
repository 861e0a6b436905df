// The console calls that the centred-text and label functions stand on,
// gathered in one table so tests can put fakes in their place. Internal to
// the toolkit and its tests; callers use console.h.
#pragma once

#include <utility>

namespace gongjv {

struct ToolkitIO {
  void (*hide_cursor)();                                   // ycgb
  void (*mouse_on)();                                      // ycbj
  std::pair<long long, long long> (*pointer)(bool, bool);  // wz
  std::pair<long long, long long> (*window_size)();        // GetActiveWindowSize
  void (*move)(long long, long long);                      // ydgb
  void (*attribute)(int);                                  // de
  bool (*key_down)(long long);                             // axj
};

// The table in use; starts out holding the real console functions.
ToolkitIO& toolkit_io();
// The real console functions, for restoring the table after a test.
ToolkitIO real_toolkit_io();

}  // namespace gongjv
