// The arithmetic behind the console toolkit: centring, label layout, pointer
// conversion, and the attribute-to-escape-sequence mapping.
// Pure functions with no console access, shared by every platform.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "console_escapes.h"

namespace gongjv::layout {

// Centre column of a window `cols` cells wide: half of it, truncated toward zero.
constexpr long long centre_column(long long cols) { return cols / 2; }

// Centred span (start, end) of a text `len` bytes long across `cols` columns:
// c - len/2 and c + len/2. An even-length text ends one column before `end`.
constexpr std::pair<long long, long long> centred_span(long long cols, long long len) {
  const long long c = centre_column(cols);
  return {c - len / 2, c + len / 2};
}

// Column where a block `width` cells wide starts when centred across `cols`
// columns; the halving is a 32-bit division truncated toward zero.
constexpr long long centred_start(long long cols, int width) {
  return centre_column(cols) - width / 2;
}

// Columns of the pieces of a bracketed label: "left[label]right".
struct BracketLayout {
  long long left = 0;        // first column of the left text
  long long open = 0;        // column of "["
  long long label = 0;       // first column of the label
  long long close = 0;       // column of "]"
  long long right = 0;       // first column of the right text
  long long hover_from = 0;  // hover range, both ends included
  long long hover_to = 0;
};

// Layout of a bracketed label whose left text starts at `column`; the hover
// range is exactly the label.
constexpr BracketLayout bracket_at(long long column, long long left_len, long long label_len) {
  BracketLayout b;
  b.left = column;
  b.open = column + left_len;
  b.label = column + left_len + 1;
  b.close = column + left_len + label_len + 1;
  b.right = column + left_len + label_len + 2;
  b.hover_from = b.label;
  b.hover_to = column + left_len + label_len;
  return b;
}

// Layout of a bracketed label whose label is centred across `cols` columns;
// the hover range is the label's centred span, which for an even-length label
// takes in the column of "]" as well.
constexpr BracketLayout bracket_centred(long long cols, long long left_len, long long label_len) {
  const auto [start, end] = centred_span(cols, label_len);
  BracketLayout b;
  b.left = start - left_len - 1;
  b.open = start - 1;
  b.label = start;
  b.close = start + label_len;
  b.right = start + label_len + 1;
  b.hover_from = start;
  b.hover_to = end;
  return b;
}

// Pointer position (row, column), 1-based, from the pointer's pixel position
// (x, y) and the top-left pixel of the client area. With `client` the position
// is taken relative to that origin; with `cells` it is divided by the cell size
// (32-bit division, truncated toward zero). A cell size of 0 (or less) counts
// as 1 pixel in that direction, so no division by zero can happen and the
// result is then the pixel position plus 1.
constexpr std::pair<long long, long long> pointer_position(long long x, long long y,
                                                           long long origin_x, long long origin_y,
                                                           int cell_w, int cell_h, bool client,
                                                           bool cells) {
  auto px = static_cast<std::int32_t>(client ? x - origin_x : x);
  auto py = static_cast<std::int32_t>(client ? y - origin_y : y);
  if (cells) {
    px /= (cell_w > 0 ? cell_w : 1);
    py /= (cell_h > 0 ? cell_h : 1);
  }
  return {static_cast<long long>(py) + 1, static_cast<long long>(px) + 1};
}

// Escape sequence that selects the colours of a console text attribute: the
// low nibble as text colour, the next as background, each intensity bit
// choosing the bright colours (90-97 text, 100-107 background). The sequence
// first resets all renditions, as setting an attribute replaces them all.
// Bits above the two colour nibbles have no terminal counterpart and are ignored.
inline std::string attribute_sgr(int attribute) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x0F;
  const int fg_code = ((fg & 8) ? 90 : 30) + detail::ansi_colour(fg & 7);
  const int bg_code = ((bg & 8) ? 100 : 40) + detail::ansi_colour(bg & 7);
  return "\033[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

}  // namespace gongjv::layout
