// The escape sequences this library writes, carried out through calls on a
// console that shows escape sequences as text instead of interpreting them.
// Platform-free: the console is reached through the ConsoleSink interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gongjv::detail {

// The console operations the escape sequences stand for.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Writes text (GBK bytes, no escape byte) at the cursor in the current attribute.
  virtual void text(std::string_view gbk) = 0;
  // Sets the text attribute (text colour in the low nibble, background in the next).
  virtual void attribute(std::uint16_t value) = 0;
  // Moves the cursor to the 1-based (row, column) of the visible window.
  virtual void move_to(int row, int col) = 0;
  // Moves the cursor by `rows` down and `cols` right (negative: up, left).
  virtual void move_by(int rows, int cols) = 0;
  // Erases the window: 0 from the cursor to its end, 1 from its start to the cursor, 2 all.
  virtual void erase_display(int mode) = 0;
  // Erases the cursor's line: 0 from the cursor to its end, 1 up to the cursor, 2 all.
  virtual void erase_line(int mode) = 0;
  // Shows or hides the cursor.
  virtual void cursor_visible(bool visible) = 0;
};

// A 3-bit colour in the other numbering: a console colour (blue 1, green 2, red 4) as the
// terminal's SGR colour offset 0..7 (red 1, green 2, blue 4), and the other way round, as the
// two orders differ only in red and blue.
constexpr int ansi_colour(int rgb) { return ((rgb & 4) ? 1 : 0) | (rgb & 2) | ((rgb & 1) ? 4 : 0); }

// The console colour (0..15: blue 1, green 2, red 4, intensity 8) nearest to
// the colour of a 256-colour index; an index outside 0..255 gives 7.
int nearest_console_colour(int index);

// The console colour nearest to a 24-bit colour.
int nearest_console_colour(int red, int green, int blue);

// Reads console output and drives a ConsoleSink: text runs go out whole, one
// per attribute, and every sequence becomes its console call or nothing.
// Understood: SGR (0, 1, 22, 30-37, 39, 40-47, 49, 90-97, 100-107, 38;5;N,
// 48;5;N, 38;2;R;G;B, 48;2;R;G;B), cursor position (H, f), cursor moves (A-D),
// erase (J, K) and cursor show/hide (?25h, ?25l). Any other sequence (other
// CSI, OSC, two-byte escapes) is dropped. A sequence may be split between feeds.
class EscapeTranslator {
 public:
  explicit EscapeTranslator(ConsoleSink& sink) : sink_(sink) {}

  // Starts a feed on a console whose attribute is `current` and whose colours
  // after a reset are `reset`: later colour changes count from these.
  void begin(std::uint16_t current, std::uint16_t reset);
  // Translates `bytes`; text of an unfinished sequence waits for the next feed.
  void feed(std::string_view bytes);
  // Puts out the text still held, so the console shows everything fed so far.
  void end();

 private:
  enum class State { kText, kEscape, kEscapeTail, kCsi, kString, kStringEscape };

  void put_text(std::string_view text);
  void flush_text();
  void run_csi(char final_byte);
  void run_sgr();
  // The attribute that text written now gets, sent to the sink when it changed.
  void settle_attribute();

  ConsoleSink& sink_;
  State state_ = State::kText;
  std::string params_;           // parameter and intermediate bytes of the CSI sequence read so far
  std::string text_;             // text waiting to go out in the current attribute
  std::uint16_t attribute_ = 7;  // what the sequences so far make of the attribute
  std::uint16_t sent_ = 7;       // the attribute the console has
  std::uint16_t reset_ = 7;
};

}  // namespace gongjv::detail
