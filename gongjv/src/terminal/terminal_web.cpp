// The terminal layer in a web page: the page's terminal emulator is the console
// (web/terminal_page.js gives it to the module as Module.gongjvTerminal). Keys
// are held from the page's keydown to its keyup, as with the keyboard protocol
// in terminals, and leaving the page releases them; the pointer comes as the
// SGR reports the emulator sends once mouse reporting is on, read by the same
// parser as a terminal's; a wait yields to the browser (the module is built
// with Asyncify) and keeps a loop's pace where the browser's timers fire late
// or the page's main thread was busy.
// The emulator keeps its size, so no redraw is ever due. Output is the
// module's standard output, which the page hands to the emulator (once open, a write at a time).
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cursor_note.h"
#include "gongjv/terminal.h"
#include "input_parser.h"

// The page's side, each a method of Module.gongjvTerminal.
EM_JS(int, gongjv_page_has_terminal, (), { return Module.gongjvTerminal ? 1 : 0; });
EM_JS(int, gongjv_page_key_held, (int vk), { return Module.gongjvTerminal.keyHeld(vk) ? 1 : 0; });
// When a key was last pressed or released, in emscripten_get_now() ms (0 where the page does not
// tell).
EM_JS(double, gongjv_page_keys_changed_ms, (), {
  const keysChangedMs = Module.gongjvTerminal.keysChangedMs;
  return keysChangedMs ? keysChangedMs() : 0;
});
EM_JS(int, gongjv_page_take_input, (char* buffer, int capacity), {
  const bytes = Module.gongjvTerminal.takeInput(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_JS(void, gongjv_page_write, (const char* data, int size),
      { Module.gongjvTerminal.write(HEAPU8.slice(data, data + size)); });
// Standard output's writes handed to the page whole (Module.gongjvTerminal.stdoutBytes) where it
// takes them, rather than a call per byte through Module.stdout: a frame is a write of some 20 KB.
// Writes go on through the stream as before; only where its bytes end up changes.
EM_JS(void, gongjv_page_take_stdout, (), {
  const take = Module.gongjvTerminal.stdoutBytes;
  const stream = FS.getStream(1);
  if (!take || !stream || stream.gongjvPage) return;
  stream.gongjvPage = true;
  function write(stream, buffer, offset, length) {
    take(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
    return length;
  }
  stream.stream_ops = Object.assign({}, stream.stream_ops, {write});
});
// Rows, columns and the screen's size in CSS pixels, into four ints.
EM_JS(void, gongjv_page_size, (int* out), { HEAP32.set(Module.gongjvTerminal.size(), out >> 2); });

namespace gongjv::term {
namespace {

// How far behind its time a loop may run before its waits start afresh: that much of a loop's
// time at most runs without yielding to the browser (a page that was in the background, a paused
// debugger: the loop goes on from where it was rather than racing through the time it missed).
constexpr double kMaxBehindMs = 400;

struct Session {
  bool open = false;
  bool atexit_registered = false;
  bool mouse = false;
  bool cursor_hidden = false;
  InputParser parser;
  PointerState pointer;
  QuickClicks clicks{kShortestClickMs};
  double due = 0;  // when the last wait was due to end, in emscripten_get_now() ms (0: none yet)
};
Session session;

// Writes a sequence after whatever the program has written to standard output, in order.
void send(const std::string& text) {
  std::cout.flush();
  std::fflush(stdout);
  gongjv_page_write(text.data(), static_cast<int>(text.size()));
}

}  // namespace

bool open(std::string* why) {
  if (session.open) return true;
  if (gongjv_page_has_terminal() == 0) {
    if (why) *why = "no terminal in this page";
    return false;
  }
  std::cout.flush();
  std::fflush(stdout);
  gongjv_page_take_stdout();
  session.open = true;
  session.parser = InputParser();
  session.pointer = PointerState();
  session.clicks = QuickClicks(kShortestClickMs);
  session.due = 0;
  if (!session.atexit_registered) {
    session.atexit_registered = true;
    std::atexit([] { close(); });
  }
  return true;
}

bool is_open() { return session.open; }

void close() {
  if (!session.open) return;
  std::string restore;
  if (session.mouse) restore += "\x1b[?1003l\x1b[?1006l";
  if (session.cursor_hidden) restore += "\x1b[?25h";
  if (!restore.empty()) send(restore);
  session.open = false;
  session.mouse = false;
  session.pointer.release_all();
}

bool output_is_terminal() { return gongjv_page_has_terminal() != 0; }

bool output_is_controlling_terminal() { return output_is_terminal(); }

// The page's terminal is the program's own screen already.
void use_own_screen() {}

void pump() {
  if (!session.open) return;
  // The page hands over whole reports only, so nothing waits in the parser between pumps.
  std::vector<InputEvent> events;
  char buffer[1024];
  for (int n; (n = gongjv_page_take_input(buffer, sizeof buffer)) > 0;)
    session.parser.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
  // The screen is measured (a layout in the page) only when a report needs its cells' size.
  const Size s = events.empty() ? Size() : size();
  const int cell_w = s.cols > 0 ? s.xpixels / s.cols : 0;
  const int cell_h = s.rows > 0 ? s.ypixels / s.rows : 0;
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::kFocusOut) {
      session.clicks.clear();
      session.pointer.release_all();
    }
    // The position at once; the buttons as QuickClicks hands them over.
    session.pointer.move(e, cell_w, cell_h, false);
    session.clicks.feed(e);
  }
  session.clicks.update(emscripten_get_now(), session.pointer);
}

bool key_held(int vk) {
  switch (vk) {
    case kLButton: return session.pointer.button(0);
    case kMButton: return session.pointer.button(1);
    case kRButton: return session.pointer.button(2);
    default: break;
  }
  return session.open && gongjv_page_key_held(vk) != 0;
}

// Browsers fire timers late (a busy machine, a page in the background), and the page's main
// thread may be busy when a wait is due to end (a frame drawn, a script started). So that a loop
// keeps its pace, a wait lasts only what is left of its time counted from when the previous wait
// was due to end: a late wait is made up by the waits after it, which end at once until the loop
// is back on time, as a held key's steps are worth the time it was held. The time made up starts
// no earlier than the keys' last change (a key pressed while the page was busy walks from its
// press on, not from when the page fell behind); once more than kMaxBehindMs behind, the time
// starts afresh rather than racing to catch up. A wait of 0 ms or less only yields.
void sleep_ms(int ms) {
  const double now = emscripten_get_now();
  if (ms <= 0) {
    emscripten_sleep(0);
  } else {
    const bool afresh = session.due == 0 || session.due + ms < now - kMaxBehindMs;
    session.due = afresh ? now + ms : session.due + ms;
    const double changed = gongjv_page_keys_changed_ms() + ms;
    if (changed > session.due && changed <= now + ms) session.due = changed;
    if (session.due > now) emscripten_sleep(static_cast<unsigned>(std::lround(session.due - now)));
  }
  pump();
}

bool take_redraw(int /*cols*/, int /*lines*/) {
  pump();
  return false;
}

Size size() {
  Size s;
  if (gongjv_page_has_terminal() == 0) return s;
  int values[4] = {};
  gongjv_page_size(values);
  s.rows = values[0];
  s.cols = values[1];
  s.xpixels = values[2];
  s.ypixels = values[3];
  return s;
}

void enable_mouse() {
  if (!session.open || session.mouse) return;
  session.mouse = true;
  // Any motion, in SGR form: the emulator reports cells.
  send("\x1b[?1003h\x1b[?1006h");
}

Pointer pointer() { return session.pointer.pointer(); }

void detail::note_cursor_hidden(bool hidden) { session.cursor_hidden = hidden; }

// The page's terminal has no window of its own to resize or name.
bool fit_window(int /*cols*/, int /*lines*/) { return false; }
bool set_title(std::string_view /*text*/) { return false; }

}  // namespace gongjv::term
