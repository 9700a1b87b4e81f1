// Showing the graphics module's framebuffer on a terminal, over the whole 80 x 25 text screen,
// through libchafa: as pixels with the kitty graphics protocol, sixel or iTerm2 images where the
// terminal can show them, else as Unicode block (or sextant) symbols in 24-bit or 16 colours.
// In symbol mode the texts SAYSTRING drew are written as real terminal text in the cells their
// positions map to (8 pixels a column, 19.2 a row), so they stay sharp and readable.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/graphics/framebuffer.h"

namespace vd::platform {

enum class PictureMode { Symbols, Sextants, Kitty, Sixel, Iterm };

struct ViewSettings {
  PictureMode mode = PictureMode::Symbols;
  bool true_colour = false;          // symbols in 24-bit colour, else the 16 terminal colours
  int cell_width = 10, cell_height = 20;  // the terminal's cell in pixels (pixel modes)
};

// What to ask the terminal before choosing: kitty's graphics query, then the primary device
// attributes, which every terminal answers (a 4 among them means sixel).
inline constexpr std::string_view kPictureQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

// The mode for this terminal. VALDERON_GRAPHICS (kitty, sixel, iterm, symbols, sextants) decides
// when set; under tmux and GNU screen and on the Linux console the symbols; KITTY_WINDOW_ID or
// TERM=xterm-kitty kitty; TERM_PROGRAM=iTerm.app iTerm2; else the terminal's answers to
// kPictureQuery (empty when it did not answer in time).
PictureMode choose_picture_mode(const std::function<const char*(const char*)>& environment,
                                std::string_view answers);
// Whether the environment says the answers are worth waiting for (no decision without them).
bool picture_mode_needs_query(const std::function<const char*(const char*)>& environment);

// How every picture begins: the cursor hidden, colours reset, from the top-left cell.
inline constexpr std::string_view kPictureStart = "\x1b[?25l\x1b[0m\x1b[1;1H";

// The bytes that show the framebuffer from the top-left cell, the cursor hidden.
std::string picture_bytes(const Framebuffer& screen, const ViewSettings& view);
// The bytes that take a picture off before the text screen is drawn again.
std::string picture_removal_bytes(const ViewSettings& view);

// The cell a text's position maps to (0-based row and column).
struct TextCell {
  int row, column;
};
TextCell text_cell(const ShownText& text);

}  // namespace vd::platform
