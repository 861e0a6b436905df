// The terminal layer on POSIX, key and pointer state: which keys and buttons are held, and where
// the pointer is, as the events read from the terminal tell.
#include "terminal_posix.h"

namespace gongjv::term::detail {
namespace {

struct Keys {
  KeyState keys;         // which keys are held (input_parser.h has the rule)
  PointerState pointer;  // where the pointer is, which buttons are held
};
Keys keys;

}  // namespace

void release_everything() {
  keys.keys.release_all();
  keys.pointer.release_all();
}

void exact_keys() { keys.keys.set_exact(); }

void reset_keys_and_pointer() { keys = Keys(); }

void note_key(const InputEvent& e) { keys.keys.apply(e); }

void note_mouse(const InputEvent& e) {
  const Size s = size();
  const int cell_w = (s.cols > 0 && s.xpixels > 0) ? s.xpixels / s.cols : 0;
  const int cell_h = (s.rows > 0 && s.ypixels > 0) ? s.ypixels / s.rows : 0;
  keys.pointer.apply(e, cell_w, cell_h, mouse_in_pixels());
}

bool key_state(int vk) {
  switch (vk) {
    case kLButton: return keys.pointer.button(0);
    case kMButton: return keys.pointer.button(1);
    case kRButton: return keys.pointer.button(2);
    default: break;
  }
  return keys.keys.poll(vk);
}

Pointer current_pointer() { return keys.pointer.pointer(); }

}  // namespace gongjv::term::detail
