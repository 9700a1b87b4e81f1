/*
 * Compares the console's cells with a stored copy of what the terminal last received and returns
 * the escape sequences and characters that close the gap. render first settles what to show
 * (screen, notice or blank), then walks the cells through move_to and sgr, and places the cursor
 * last. The remembered position, attribute and cursor state let it leave out sequences already in
 * effect, so the returned strings must reach the terminal whole and in order.
 */
#include "platform/terminal_renderer.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace vd::platform {

namespace {

// The PC's 16 colours.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// PC colour numbers run blue, green, red; SGR's run red, green, blue.
int ansi(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// The monochrome mapping of an attribute (the video layer maps colours already when the display
// is monochrome; this catches what was written before it knew).
uint8_t monochrome(uint8_t a) {
  uint8_t b = a & 0x77;
  // 0x01 is underline and stays. Otherwise the bright bit is judged first, then equal colours
  // vanish, and a black foreground or a white background turns into reverse: 0x1E ends as 0x0F,
  // 0x30 as 0x70, 0x11 as 0x00.
  if (b != 0x01) {
    const int fg = a & 0x07, bg = (a >> 4) & 0x07;
    if (a & 0x08) b = bg == 7 ? 0x70 : 0x07;
    else if (fg == bg) b = 0x00;
    else if (bg != 7 && fg != 0) b = 0x07;
    else b = 0x70;
  }
  return static_cast<uint8_t>(b | (a & 0x88));
}

bool invisible(ColourMode mode, uint8_t a) { return mode == ColourMode::Monochrome && (monochrome(a) & 0x77) == 0; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

ColourMode colour_mode_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // NO_COLOR counts only when it is not empty, and it is tested before COLORTERM, so it wins over
  // truecolor.
  if ((no_color && *no_color) || !term || !*term || std::strcmp(term, "dumb") == 0) return ColourMode::Monochrome;
  const char* ct = std::getenv("COLORTERM");
  if (ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) return ColourMode::TrueColour;
  return ColourMode::Sixteen;
}

// The high byte holds the first scan line and the low byte the last, five bits each. 0x0607 covers
// 2 of 8 lines (0.25) and gives 3; 0x0407 covers half and gives 5; 0x0007 fills the cell and gives
// 1. A start past the end counts as one line.
int cursor_style(uint16_t shape) {
  const int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  const int lines = end >= start ? end - start + 1 : 1;
  // The share of the character cell the PC cursor covers picks the terminal's style.
  const double share = static_cast<double>(lines) / (end + 1);
  if (share < 0.4) return 3;
  if (share < 0.75) return 5;
  return 1;
}

std::string TerminalRenderer::sgr(uint8_t a) const {
  // Starting from 0 clears whatever was in effect, so the result does not depend on the attribute
  // before it.
  std::string s = "\x1b[0";
  if (mode_ == ColourMode::Monochrome) {
    const uint8_t m = monochrome(a);
    if (m & 0x08) s += ";1";
    if ((m & 0x77) == 0x01) s += ";4";
    if ((m & 0x77) == 0x70) s += ";7";
  } else if (mode_ == ColourMode::Sixteen) {
    // Bit 7 is blink, so a background has only 8 colours. 0x1E gives 93 (bright, 6 turned into 3)
    // and 44 (1 turned into 4).
    const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    s += ';';
    append_number(s, (fg & 8 ? 90 : 30) + ansi(fg & 7));
    s += ';';
    append_number(s, 40 + ansi(bg));
  } else {
    for (int part = 0; part < 2; ++part) {
      const uint32_t rgb = kPalette[part == 0 ? (a & 0x0F) : ((a >> 4) & 0x07)];
      s += part == 0 ? ";38;2;" : ";48;2;";
      append_number(s, static_cast<int>(rgb >> 16));
      s += ';';
      append_number(s, static_cast<int>((rgb >> 8) & 0xFF));
      s += ';';
      append_number(s, static_cast<int>(rgb & 0xFF));
    }
  }
  if (a & 0x80) s += ";5";
  s += 'm';
  return s;
}

void TerminalRenderer::set_size(int rows, int columns) {
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  valid_ = false;
}

void TerminalRenderer::move_to(std::string& out, int row, int column) {
  if (row == at_row_ && column == at_col_) return;
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
  at_row_ = row;
  at_col_ = column;
}

std::string TerminalRenderer::render(const Console& con, bool blanked) {
  std::string out;
  const Shown want = blanked ? Shown::Blank : too_small() ? Shown::Notice : Shown::Screen;
  // valid_ speaks only for the kind of picture last drawn. A notice or a blank leaves shown_ as it
  // was, so going back to the screen has to draw every cell.
  if (want != shown_as_) {
    valid_ = false;
    shown_as_ = want;
  }
  auto hide_cursor = [&] {
    if (cursor_visible_ != 0) out += "\x1b[?25l";
    cursor_visible_ = 0;
  };

  if (want != Shown::Screen) {
    if (valid_) return out;
    hide_cursor();
    out += "\x1b[0m\x1b[2J";
    attr_ = -1;
    at_row_ = at_col_ = -1;
    if (want == Shown::Notice) {
      const std::string_view notice = kTooSmallNotice;
      const int row = rows_ / 2;
      // With 60 columns the 42 characters start at column 9; a terminal narrower than the text
      // gets its beginning, from column 0.
      const int col = columns_ > static_cast<int>(notice.size()) ? (columns_ - static_cast<int>(notice.size())) / 2 : 0;
      move_to(out, row, col);
      out += notice.substr(0, static_cast<size_t>(columns_ > 0 ? columns_ : 0));
      at_row_ = at_col_ = -1;
    }
    valid_ = true;
    return out;
  }

  const bool full = !valid_;
  if (full) {
    hide_cursor();
    out += "\x1b[0m\x1b[2J";
    attr_ = -1;
    at_row_ = at_col_ = -1;
  }
  bool hid = false;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = con.cell(r, c);
      Cell& seen = shown_[r * kScreenColumns + c];
      if (!full && cell == seen) continue;
      if (!hid && cursor_visible_ != 0) {  // no cursor flicker over the changes
        hide_cursor();
        hid = true;
      }
      move_to(out, r, c);
      if (attr_ != cell.attr) {
        out += sgr(cell.attr);
        attr_ = cell.attr;
      }
      append_utf8(out, invisible(mode_, cell.attr) ? U' ' : cp437_to_unicode(cell.ch));
      seen = cell;
      // At the last column the terminal holds the cursor there: where it is next is not known.
      if (++at_col_ >= kScreenColumns) at_row_ = at_col_ = -1;
    }
  }
  valid_ = true;

  const uint16_t shape = con.cursor_shape();
  if (cursor_shape_hidden(shape)) {
    hide_cursor();
  } else {
    // Writing cells moved the terminal's cursor, so it is brought back before it is shown again.
    move_to(out, con.cursor_row(), con.cursor_column());
    const int style = cursor_style(shape);
    if (style != cursor_style_) {
      out += "\x1b[";
      append_number(out, style);
      out += " q";
      cursor_style_ = style;
    }
    if (cursor_visible_ != 1) out += "\x1b[?25h";
    cursor_visible_ = 1;
  }
  return out;
}

}  // namespace vd::platform
