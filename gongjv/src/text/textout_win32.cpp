// Console text on Windows. Output that is a console is written to it as
// UTF-16, so that the Chinese texts show on every code page; where the console
// does not interpret escape sequences, they are carried out through console
// calls instead. Output that is no console gets the text in the console's code
// page (or GBK / UTF-8 without a console), converted by the platform.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console_escapes.h"
#include "gbk_wide_win32.h"
#include "gongjv/textout.h"
#include "textout_platform.h"

namespace gongjv {

namespace {

constexpr UINT kGbk = 936;

// The bytes of one GBK character starting at `i`: a lead byte (0x81..0xFE)
// with a second byte in 0x40..0xFE other than 0x7F, else the single byte.
std::size_t gbk_unit_length(std::string_view gbk, std::size_t i) {
  const auto lead = static_cast<unsigned char>(gbk[i]);
  if (lead < 0x81 || lead > 0xFE || i + 1 >= gbk.size()) return 1;
  const auto trail = static_cast<unsigned char>(gbk[i + 1]);
  return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// Appends the UTF-16 of `bytes` in code page 936; false (nothing appended)
// when they are not valid there.
bool append_wide(std::string_view bytes, std::wstring& wide) {
  const int size = static_cast<int>(bytes.size());
  const int needed =
      MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(needed));
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data() + at, needed);
  return true;
}

}  // namespace

std::wstring detail::gbk_to_wide(std::string_view gbk) {
  std::wstring wide;
  if (gbk.empty() || append_wide(gbk, wide)) return wide;
  // Something in it is not GBK: convert one character at a time.
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t length = gbk_unit_length(gbk, i);
    if (!append_wide(gbk.substr(i, length), wide)) wide.push_back(L'\xFFFD');
    i += length;
  }
  return wide;
}

namespace {

using detail::gbk_to_wide;

// UTF-16 in `code_page`; characters it lacks become the code page's default.
std::string wide_to(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), size, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

// Writes UTF-16 to a console in pieces the console takes in one call.
void write_wide(HANDLE console, std::wstring_view wide) {
  constexpr std::size_t kPiece = 8192;
  while (!wide.empty()) {
    const std::size_t n = std::min(wide.size(), kPiece);
    DWORD written = 0;
    if (WriteConsoleW(console, wide.data(), static_cast<DWORD>(n), &written, nullptr) == 0) return;
    wide.remove_prefix(n);
  }
}

// Writes bytes in the console's code page to a console, in one call (a piece could end inside
// a character).
void write_bytes(HANDLE console, std::string_view bytes) {
  DWORD written = 0;
  WriteConsoleA(console, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Carries out the translated escape sequences on a console through the
// console API. Printable ASCII is gathered into a copy of the screen rows it
// falls on and written back in one call, so a frame of a thousand coloured
// cells costs a handful of calls; other characters (Chinese, tabs, bells) are
// written where the cursor is, and the console says where they ended.
class ConsoleApiSink final : public detail::ConsoleSink {
 public:
  // Starts a write on `console`; false when it tells nothing of its screen.
  bool begin(HANDLE console) {
    console_ = console;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console, &info) == 0 || info.dwSize.X <= 0 ||
        info.dwSize.Y <= 0) {
      return false;
    }
    width_ = info.dwSize.X;
    height_ = info.dwSize.Y;
    window_top_ = info.srWindow.Top;
    window_bottom_ = info.srWindow.Bottom;
    x_ = info.dwCursorPosition.X;
    y_ = info.dwCursorPosition.Y;
    attribute_ = info.wAttributes;
    start_attribute_ = info.wAttributes;
    return true;
  }

  // The console's attribute at the start of the write.
  std::uint16_t start_attribute() const { return start_attribute_; }

  // Puts everything on the console and leaves the cursor and attribute where
  // the text left them.
  void finish() {
    flush_rows();
    SetConsoleCursorPosition(console_, here());
    if (attribute_ != start_attribute_) SetConsoleTextAttribute(console_, attribute_);
  }

  void text(std::string_view gbk) override {
    const std::wstring wide = gbk_to_wide(gbk);
    std::size_t i = 0;
    while (i < wide.size()) {
      const wchar_t c = wide[i];
      if (c >= 0x20 && c <= 0x7E) {
        put(c);
        ++i;
      } else if (c == L'\r') {
        x_ = 0;
        ++i;
      } else if (c == L'\n' && y_ + 1 < height_) {
        x_ = 0;
        ++y_;
        ++i;
      } else {
        // Everything else goes to the console as it is, up to the next plain character.
        std::size_t j = i + 1;
        while (j < wide.size() && !(wide[j] >= 0x20 && wide[j] <= 0x7E) && wide[j] != L'\r') ++j;
        write_here(std::wstring_view(wide).substr(i, j - i));
        i = j;
      }
    }
  }

  void attribute(std::uint16_t value) override { attribute_ = value; }

  void move_to(int row, int col) override {
    x_ = clamp(col - 1, width_);
    y_ = clamp(window_top_ + row - 1, height_);
  }

  void move_by(int rows, int cols) override {
    x_ = clamp(x_ + cols, width_);
    y_ = clamp(y_ + rows, height_);
  }

  void erase_display(int mode) override {
    const int top = window_top_;
    const int bottom = window_bottom_;
    if (mode == 2) {
      fill(0, top, width_ * (bottom - top + 1));
    } else if (mode == 0) {
      fill(x_, y_, (width_ - x_) + width_ * (bottom - y_));
    } else {
      fill(0, top, width_ * (y_ - top) + x_ + 1);
    }
  }

  void erase_line(int mode) override {
    if (mode == 0) {
      fill(x_, y_, width_ - x_);
    } else if (mode == 1) {
      fill(0, y_, x_ + 1);
    } else {
      fill(0, y_, width_);
    }
  }

  void cursor_visible(bool visible) override {
    flush_rows();
    CONSOLE_CURSOR_INFO cursor{};
    if (GetConsoleCursorInfo(console_, &cursor) == 0) return;
    cursor.bVisible = visible ? TRUE : FALSE;
    SetConsoleCursorInfo(console_, &cursor);
  }

 private:
  static int clamp(int value, int size) { return std::max(0, std::min(value, size - 1)); }

  COORD here() const { return COORD{static_cast<SHORT>(x_), static_cast<SHORT>(y_)}; }

  // One printable character at the cursor, which then moves on (to the next
  // row after the last column).
  void put(wchar_t c) {
    if (rows_top_ < 0 || y_ < rows_top_ || y_ >= rows_top_ + rows_count_) {
      flush_rows();
      if (!read_rows(y_)) {
        write_here(std::wstring_view(&c, 1));
        return;
      }
    }
    CHAR_INFO& cell = rows_[static_cast<std::size_t>((y_ - rows_top_) * width_ + x_)];
    cell.Char.UnicodeChar = c;
    cell.Attributes = attribute_;
    rows_used_ = std::max(rows_used_, y_ - rows_top_ + 1);
    if (++x_ == width_) {
      x_ = 0;
      if (y_ + 1 < height_) ++y_;
    }
  }

  // Reads the screen rows from `top` on into the copy.
  bool read_rows(int top) {
    constexpr int kRows = 64;
    const int count = std::min(kRows, height_ - top);
    rows_.resize(static_cast<std::size_t>(count * width_));
    SMALL_RECT area{0, static_cast<SHORT>(top), static_cast<SHORT>(width_ - 1),
                    static_cast<SHORT>(top + count - 1)};
    const COORD size{static_cast<SHORT>(width_), static_cast<SHORT>(count)};
    if (ReadConsoleOutputW(console_, rows_.data(), size, COORD{0, 0}, &area) == 0 ||
        area.Top != top || area.Right != width_ - 1) {
      return false;
    }
    rows_top_ = top;
    rows_count_ = area.Bottom - area.Top + 1;
    rows_used_ = 0;
    return true;
  }

  // Writes the changed rows of the copy back to the console.
  void flush_rows() {
    if (rows_top_ >= 0 && rows_used_ > 0) {
      SMALL_RECT area{0, static_cast<SHORT>(rows_top_), static_cast<SHORT>(width_ - 1),
                      static_cast<SHORT>(rows_top_ + rows_used_ - 1)};
      const COORD size{static_cast<SHORT>(width_), static_cast<SHORT>(rows_count_)};
      WriteConsoleOutputW(console_, rows_.data(), size, COORD{0, 0}, &area);
    }
    rows_top_ = -1;
    rows_used_ = 0;
  }

  // Writes `wide` at the cursor in the current attribute and follows the cursor.
  void write_here(std::wstring_view wide) {
    flush_rows();
    SetConsoleCursorPosition(console_, here());
    SetConsoleTextAttribute(console_, attribute_);
    write_wide(console_, wide);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console_, &info) != 0) {
      x_ = info.dwCursorPosition.X;
      y_ = info.dwCursorPosition.Y;
      window_top_ = info.srWindow.Top;
      window_bottom_ = info.srWindow.Bottom;
    }
    start_attribute_ = attribute_;
  }

  // Blanks `count` cells in the current attribute from the cell (x, y) on.
  void fill(int x, int y, int count) {
    flush_rows();
    if (count <= 0) return;
    DWORD done = 0;
    const COORD from{static_cast<SHORT>(x), static_cast<SHORT>(y)};
    FillConsoleOutputCharacterW(console_, L' ', static_cast<DWORD>(count), from, &done);
    FillConsoleOutputAttribute(console_, attribute_, static_cast<DWORD>(count), from, &done);
  }

  HANDLE console_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int window_top_ = 0;
  int window_bottom_ = 0;
  int x_ = 0;
  int y_ = 0;
  std::uint16_t attribute_ = 7;
  std::uint16_t start_attribute_ = 7;
  std::vector<CHAR_INFO> rows_;  // copy of the screen rows [rows_top_, rows_top_ + rows_count_)
  int rows_top_ = -1;
  int rows_count_ = 0;
  int rows_used_ = 0;  // rows of the copy written to so far
};

// True when the console interprets escape sequences: a console may take the
// mode bit and still show the sequences as text (wine's console window), so a
// harmless sequence is written at the start of the cursor's row and the
// cursor watched. Where it moved, the cells it overwrote are put back.
bool interprets_escapes(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) == 0 || info.dwSize.X < 4) return true;
  const SHORT row = info.dwCursorPosition.Y;
  CHAR_INFO saved[4] = {};
  SMALL_RECT area{0, row, 3, row};
  const bool have_saved = ReadConsoleOutputW(console, saved, COORD{4, 1}, COORD{0, 0}, &area) != 0;
  SetConsoleCursorPosition(console, COORD{0, row});
  write_wide(console, L"\x1b[m");
  CONSOLE_SCREEN_BUFFER_INFO after{};
  const bool moved = GetConsoleScreenBufferInfo(console, &after) != 0 &&
                     (after.dwCursorPosition.X != 0 || after.dwCursorPosition.Y != row);
  if (moved && have_saved) {
    area = SMALL_RECT{0, row, 3, row};
    WriteConsoleOutputW(console, saved, COORD{4, 1}, COORD{0, 0}, &area);
  }
  SetConsoleTextAttribute(console, info.wAttributes);
  SetConsoleCursorPosition(console, info.dwCursorPosition);
  return !moved;
}

// The stream buffer behind std::cout or std::cerr once the console text is
// installed. It takes whole GBK characters and decides at each write, from the
// standard handle of that moment, how they reach the screen.
class ConsoleWriter final : public std::streambuf {
 public:
  ConsoleWriter(std::streambuf* stream, bool error)
      : stream_(stream), which_(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    write(std::string_view(&c, 1));
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    write(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }
  int sync() override { return stream_->pubsync(); }

 private:
  void write(std::string_view gbk) {
    HANDLE console = GetStdHandle(which_);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE ||
        GetConsoleMode(console, &mode) == 0) {
      // No console: the bytes keep every character for whoever reads them.
      const std::string text = console_is_gbk() ? std::string(gbk) : detail::gbk_to_console(gbk);
      stream_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
      return;
    }
    stream_->pubsync();  // what went through the C runtime comes first
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && interprets(console)) {
      if (GetConsoleOutputCP() == kGbk) {
        // To the console the standard handle names now (a program's own screen buffer while it
        // has one), which the C runtime's stream, fixed at its start, may not be.
        write_bytes(console, gbk);
      } else {
        write_wide(console, gbk_to_wide(gbk));
      }
      return;
    }
    if (!sink_.begin(console)) {
      write_wide(console, gbk_to_wide(gbk));
      return;
    }
    if (console != reset_for_) {
      // Colours go back to those the console had when this program first wrote to it.
      reset_for_ = console;
      reset_attribute_ = sink_.start_attribute();
    }
    translator_.begin(sink_.start_attribute(), reset_attribute_);
    translator_.feed(gbk);
    translator_.end();
    sink_.finish();
  }

  // Whether this console interprets escape sequences, found out once per handle.
  bool interprets(HANDLE console) {
    if (console != probed_) {
      probed_ = console;
      interprets_ = interprets_escapes(console);
    }
    return interprets_;
  }

  std::streambuf* stream_;  // the C runtime's stream, for output that is no console
  DWORD which_;
  ConsoleApiSink sink_;
  detail::EscapeTranslator translator_{sink_};
  HANDLE probed_ = nullptr;
  bool interprets_ = true;
  HANDLE reset_for_ = nullptr;
  std::uint16_t reset_attribute_ = 7;
};

}  // namespace

bool console_is_gbk() { return GetConsoleOutputCP() == kGbk; }

std::string gbk_to_utf8(std::string_view gbk) { return wide_to(CP_UTF8, gbk_to_wide(gbk)); }

namespace detail {

// The console writer decides on every write; the C library's buffering stays as it is.
void buffer_standard_output() {}

// Without a console (output to a file or a pipe) there is no console code
// page: the text stays GBK where the ANSI code page is GBK and becomes UTF-8
// anywhere else, so that no Chinese character is lost to a '?'.
std::string gbk_to_console(std::string_view gbk) {
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) {
    if (GetACP() == kGbk) return std::string(gbk);
    code_page = CP_UTF8;
  }
  return wide_to(code_page, gbk_to_wide(gbk));
}

// Every write decides anew (ConsoleWriter): the standard handles may change.
TextRoute text_route(std::streambuf* stream, bool error) {
  return {new ConsoleWriter(stream, error), nullptr};
}

}  // namespace detail

}  // namespace gongjv
