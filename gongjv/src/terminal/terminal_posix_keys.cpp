// The terminal layer on POSIX, key and pointer state: which keys and buttons are held, and where
// the pointer is, as the events read from the terminal tell.
#include "terminal_posix.h"

namespace gongjv::term::detail {
namespace {

struct Keys {
  KeyState keys;         // which keys are held (input_parser.h has the rule)
  PointerState pointer;  // where the pointer is, which buttons are held
  // The buttons' presses and releases, spaced so that a click whose press and release came in
  // one read is still seen down by a program that looks once a pass.
  QuickClicks clicks{kShortestClickMs};
};
Keys keys;

// Hands the buttons' queued presses and releases whose time has come to the pointer state.
void update_buttons() { keys.clicks.update(static_cast<double>(now_ms()), keys.pointer); }

}  // namespace

void release_everything() {
  keys.keys.release_all();
  keys.clicks.clear();
  keys.pointer.release_all();
}

void exact_keys() { keys.keys.set_exact(); }

void reset_keys_and_pointer() { keys = Keys(); }

void note_key(const InputEvent& e) { keys.keys.apply(e); }

void note_mouse(const InputEvent& e) {
  const Size s = size();
  const int cell_w = (s.cols > 0 && s.xpixels > 0) ? s.xpixels / s.cols : 0;
  const int cell_h = (s.rows > 0 && s.ypixels > 0) ? s.ypixels / s.rows : 0;
  // The position at once; the buttons as QuickClicks hands them over.
  keys.pointer.move(e, cell_w, cell_h, mouse_in_pixels());
  keys.clicks.feed(e);
  update_buttons();
}

bool key_state(int vk) {
  int button = -1;
  switch (vk) {
    case kLButton: button = 0; break;
    case kMButton: button = 1; break;
    case kRButton: button = 2; break;
    default: return keys.keys.poll(vk);  // a key's poll needs no clock
  }
  update_buttons();
  return keys.pointer.button(button);
}

Pointer current_pointer() {
  update_buttons();
  return keys.pointer.pointer();
}

}  // namespace gongjv::term::detail
