/*
 * Turns a stream of text with terminal escape sequences into calls on a sink: runs of text, colour
 * attributes, cursor moves, erases and cursor visibility. A state machine takes the bytes one at a
 * time and keeps its state between calls, so a sequence cut in two by the caller's writes still
 * works. Colour changes only alter a pending attribute, which reaches the sink just before the
 * text or erase that needs it. Each batch runs begin(), feed(), then end(), which hands over what
 * is still held back.
 */
#include "console_escapes.h"

#include <array>
#include <vector>

namespace gongjv::detail {

namespace {

constexpr char kEscape = '\x1B';
// The foreground number sits in bits 0-3 and the background in bits 4-7, both as indexes into
// kConsolePalette: 0x1E is colour 14 on colour 1.
constexpr std::uint16_t kForeground = 0x0F;
constexpr std::uint16_t kBackground = 0xF0;
constexpr std::uint16_t kIntensity = 0x08;

struct Rgb {
  int red, green, blue;
};

// The console's 16 colours in the order of their numbers.
constexpr std::array<Rgb, 16> kConsolePalette = {{
    {0, 0, 0},
    {0, 0, 128},
    {0, 128, 0},
    {0, 128, 128},
    {128, 0, 0},
    {128, 0, 128},
    {128, 128, 0},
    {192, 192, 192},
    {128, 128, 128},
    {0, 0, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 0, 0},
    {255, 0, 255},
    {255, 255, 0},
    {255, 255, 255},
}};

// The colour of a 256-colour index: the 16 terminal colours, the 6x6x6 cube,
// the 24 greys.
Rgb colour_of_index(int index) {
  if (index < 16)
    return kConsolePalette[static_cast<std::size_t>(ansi_colour(index & 7) | (index & 8))];
  if (index < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // Index 208 gives cube 192, so the levels are 5, 2 and 0: {255, 135, 0}.
    const int cube = index - 16;
    return {kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]};
  }
  const int grey = 8 + 10 * (index - 232);
  return {grey, grey, grey};
}

// The numbers of a CSI parameter text: empty fields are -1 (use the default).
std::vector<int> numbers_of(std::string_view params) {
  // "5;;7" gives 5, -1, 7. Empty text gives a single -1, so the result is never empty and callers
  // may read its first element unchecked.
  std::vector<int> numbers;
  int value = -1;
  for (const char c : params) {
    if (c >= '0' && c <= '9') {
      if (value < 0) value = 0;
      // Growth stops at 100000, so the value never passes 999999 and a long run of digits cannot
      // overflow.
      if (value < 100000) value = value * 10 + (c - '0');
    } else {  // ';' or ':'
      numbers.push_back(value);
      value = -1;
    }
  }
  numbers.push_back(value);
  return numbers;
}

// A count that is absent, empty or 0 becomes 1, as cursor moves expect.
int count_of(const std::vector<int>& numbers, std::size_t i) {
  return (i < numbers.size() && numbers[i] > 0) ? numbers[i] : 1;
}

}  // namespace

// Least squared distance wins, and a tie goes to the lower number. {255, 135, 0} becomes 14: it is
// 14400 away from {255, 255, 0} but 18225 from {255, 0, 0}.
int nearest_console_colour(int red, int green, int blue) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb& c = kConsolePalette[static_cast<std::size_t>(i)];
    const long dr = c.red - red;
    const long dg = c.green - green;
    const long db = c.blue - blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

int nearest_console_colour(int index) {
  if (index < 0 || index > 255) return 7;
  if (index < 16) return ansi_colour(index & 7) | (index & 8);
  const Rgb c = colour_of_index(index);
  return nearest_console_colour(c.red, c.green, c.blue);
}

// The parser's state is left alone, so a sequence begun in the previous batch goes on in this one.
void EscapeTranslator::begin(std::uint16_t current, std::uint16_t reset) {
  attribute_ = current;
  sent_ = current;
  reset_ = reset;
}

void EscapeTranslator::end() {
  // Needed even though settle_attribute() flushes too: that one returns early when the colour has
  // not changed.
  flush_text();
  settle_attribute();
}

void EscapeTranslator::settle_attribute() {
  if (attribute_ == sent_) return;
  // The waiting text was written under the old attribute, so it must go out first.
  flush_text();
  sink_.attribute(attribute_);
  sent_ = attribute_;
}

void EscapeTranslator::put_text(std::string_view text) {
  if (text.empty()) return;
  // Settling before the append keeps all of text_ in the one attribute sent_.
  settle_attribute();
  text_.append(text);
}

void EscapeTranslator::flush_text() {
  if (text_.empty()) return;
  sink_.text(text_);
  text_.clear();
}

void EscapeTranslator::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText: {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != kEscape) ++j;
        put_text(bytes.substr(i, j - i));
        if (j < bytes.size()) state_ = State::kEscape;
        // Steps over the escape byte; when none was found, i ends past the size, which just stops
        // the loop.
        i = j + 1;
        continue;
      }
      case State::kEscape:
        if (c == '[') {
          params_.clear();
          state_ = State::kCsi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          state_ = State::kString;  // OSC, DCS, APC, PM, SOS: dropped up to their end
        } else if (byte >= 0x20 && byte <= 0x2F) {
          // In ESC ( B the "(" leads here, and the B then ends the sequence.
          state_ = State::kEscapeTail;
        } else if (byte >= 0x30 && byte <= 0x7E) {
          state_ = State::kText;  // a two-byte escape: dropped
        } else if (c == kEscape) {
          // a new escape; the one before it is dropped
        } else {
          state_ = State::kText;  // not an escape after all: the byte is text
          // Leaves i where it is, so the same byte is read again as text.
          continue;
        }
        ++i;
        continue;
      case State::kEscapeTail:
        if (byte >= 0x30 && byte <= 0x7E) {
          state_ = State::kText;
        } else if (c == kEscape) {
          state_ = State::kEscape;
        } else if (byte < 0x20 || byte > 0x2F) {
          state_ = State::kText;
          continue;
        }
        ++i;
        continue;
      case State::kCsi:
        if (byte >= 0x20 && byte <= 0x3F) {
          params_.push_back(c);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kText;
          run_csi(c);
        } else if (c == kEscape) {
          state_ = State::kEscape;  // the unfinished sequence is dropped
        } else {
          state_ = State::kText;  // a broken sequence: dropped, the byte is text
          continue;
        }
        ++i;
        continue;
      case State::kString:
        if (c == '\x07') state_ = State::kText;
        if (c == kEscape) state_ = State::kStringEscape;
        ++i;
        continue;
      case State::kStringEscape:
        // Only a backslash after the escape ends the string; another escape keeps waiting for one.
        state_ = c == kEscape ? State::kStringEscape : (c == '\\' ? State::kText : State::kString);
        ++i;
        continue;
    }
  }
}

void EscapeTranslator::run_csi(char final_byte) {
  std::string_view params = params_;
  for (const char c : params) {
    if (c >= 0x20 && c <= 0x2F) return;  // intermediate bytes: no sequence of ours
  }
  if (!params.empty() &&
      (params[0] == '?' || params[0] == '<' || params[0] == '=' || params[0] == '>')) {
    if (params[0] == '?' && (final_byte == 'h' || final_byte == 'l')) {
      for (const int mode : numbers_of(params.substr(1))) {
        if (mode == 25) {
          flush_text();
          sink_.cursor_visible(final_byte == 'h');
        }
      }
    }
    // Private sequences stop here, so that ESC[>4;2m is not read as colours.
    return;
  }
  const std::vector<int> n = numbers_of(params);
  switch (final_byte) {
    case 'm': run_sgr(); return;
    case 'H':
    case 'f':
      // Text still held belongs at the old cursor position, so it goes out before any move.
      flush_text();
      sink_.move_to(count_of(n, 0), count_of(n, 1));
      return;
    case 'A':
      flush_text();
      sink_.move_by(-count_of(n, 0), 0);
      return;
    case 'B':
      flush_text();
      sink_.move_by(count_of(n, 0), 0);
      return;
    case 'C':
      flush_text();
      sink_.move_by(0, count_of(n, 0));
      return;
    case 'D':
      flush_text();
      sink_.move_by(0, -count_of(n, 0));
      return;
    case 'J':
    case 'K': {
      // The default here is 0, not 1, hence no count_of().
      const int mode = n[0] < 0 ? 0 : n[0];
      if (mode > 2) return;
      // An erase may paint cells, so the sink gets the current colours first.
      settle_attribute();
      flush_text();
      if (final_byte == 'J') {
        sink_.erase_display(mode);
      } else {
        sink_.erase_line(mode);
      }
      return;
    }
    default: return;
  }
}

void EscapeTranslator::run_sgr() {
  const std::vector<int> n = numbers_of(params_);
  auto fg = static_cast<std::uint16_t>(attribute_ & kForeground);
  auto bg = static_cast<std::uint16_t>((attribute_ & kBackground) >> 4);
  // The upper byte is no colour and survives even a reset.
  const auto high = static_cast<std::uint16_t>(attribute_ & 0xFF00);
  for (std::size_t i = 0; i < n.size(); ++i) {
    // An empty field means 0, so a bare ESC[m resets.
    const int p = n[i] < 0 ? 0 : n[i];
    if (p == 0) {
      fg = reset_ & kForeground;
      bg = static_cast<std::uint16_t>((reset_ & kBackground) >> 4);
    } else if (p == 1) {
      fg |= kIntensity;
    } else if (p == 22) {
      fg &= static_cast<std::uint16_t>(~kIntensity);
    } else if (p >= 30 && p <= 37) {
      // Keeps the intensity bit, so 1;31 and 31;1 give the same bright colour; the backgrounds
      // 40-47 drop theirs.
      fg = static_cast<std::uint16_t>((fg & kIntensity) | ansi_colour(p - 30));
    } else if (p == 39) {
      fg = reset_ & kForeground;
    } else if (p >= 40 && p <= 47) {
      bg = static_cast<std::uint16_t>(ansi_colour(p - 40));
    } else if (p == 49) {
      bg = static_cast<std::uint16_t>((reset_ & kBackground) >> 4);
    } else if (p >= 90 && p <= 97) {
      fg = static_cast<std::uint16_t>(kIntensity | ansi_colour(p - 90));
    } else if (p >= 100 && p <= 107) {
      bg = static_cast<std::uint16_t>(kIntensity | ansi_colour(p - 100));
    } else if (p == 38 || p == 48) {
      // 38;5;N or 38;2;R;G;B (48 for the background); a short form is dropped
      // with everything after it, as its numbers cannot be told apart.
      int colour = -1;
      if (i + 2 < n.size() && n[i + 1] == 5) {
        colour = nearest_console_colour(n[i + 2] < 0 ? 0 : n[i + 2]);
        // Skips the numbers used; the loop's own step then reaches the next code.
        i += 2;
      } else if (i + 4 < n.size() && n[i + 1] == 2) {
        auto part = [&](std::size_t k) { return n[k] < 0 ? 0 : (n[k] > 255 ? 255 : n[k]); };
        colour = nearest_console_colour(part(i + 2), part(i + 3), part(i + 4));
        i += 4;
      } else {
        // Leaves the loop, yet codes already handled still count: 1;38;5 sets the intensity.
        break;
      }
      if (p == 38) {
        fg = static_cast<std::uint16_t>(colour);
      } else {
        bg = static_cast<std::uint16_t>(colour);
      }
    }
    // Anything else (underline, blink, reverse, ...) has no console colour: ignored.
  }
  attribute_ = static_cast<std::uint16_t>(high | (bg << 4) | fg);
}

}  // namespace gongjv::detail
