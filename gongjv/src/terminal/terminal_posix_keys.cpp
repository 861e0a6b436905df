// The terminal layer on POSIX, key and pointer state: which keys and buttons are held, and where
// the pointer is, as the events read from the terminal tell.
#include <algorithm>
#include <iterator>

#include "terminal_posix.h"

namespace gongjv::term::detail {
namespace {

struct Keys {
  KeyState keys;         // which keys are held (input_parser.h has the rule)
  bool buttons[3] = {};  // left, middle, right
  Pointer pointer;
};
Keys keys;

}  // namespace

void release_everything() {
  keys.keys.release_all();
  std::fill(std::begin(keys.buttons), std::end(keys.buttons), false);
  keys.pointer.left_down = false;
}

void exact_keys() { keys.keys.set_exact(); }

void reset_keys_and_pointer() { keys = Keys(); }

void note_key(const InputEvent& e) { keys.keys.apply(e); }

void note_mouse(const InputEvent& e) {
  Pointer& p = keys.pointer;
  Size s = size();
  int cell_w = (s.cols > 0 && s.xpixels > 0) ? s.xpixels / s.cols : 0;
  int cell_h = (s.rows > 0 && s.ypixels > 0) ? s.ypixels / s.rows : 0;
  if (mouse_in_pixels() && cell_w > 0 && cell_h > 0) {
    p.px_x = std::max(0, e.x - 1);
    p.px_y = std::max(0, e.y - 1);
    p.cell_col = p.px_x / cell_w + 1;
    p.cell_row = p.px_y / cell_h + 1;
    p.has_pixels = true;
  } else {
    if (cell_w <= 0) cell_w = 8;
    if (cell_h <= 0) cell_h = 16;
    p.cell_col = e.x;
    p.cell_row = e.y;
    p.px_x = static_cast<long long>(std::max(0, e.x - 1)) * cell_w;
    p.px_y = static_cast<long long>(std::max(0, e.y - 1)) * cell_h;
    p.has_pixels = false;
  }
  if (e.button & (64 | 128)) return;  // wheel and extra buttons: position only
  // SGR low bits: 0 left, 1 middle, 2 right, 3 none (motion without buttons).
  int low = e.button & 3;
  if (e.release) {
    if (low < 3) keys.buttons[low] = false;
  } else if (e.button & 32) {
    if (low == 3) {
      std::fill(std::begin(keys.buttons), std::end(keys.buttons), false);
    } else {
      keys.buttons[low] = true;
    }
  } else if (low < 3) {
    keys.buttons[low] = true;
  }
  p.left_down = keys.buttons[0];
}

bool key_state(int vk) {
  switch (vk) {
    case kLButton: return keys.buttons[0];
    case kMButton: return keys.buttons[1];
    case kRButton: return keys.buttons[2];
    default: break;
  }
  return keys.keys.poll(vk);
}

Pointer current_pointer() { return keys.pointer; }

}  // namespace gongjv::term::detail
