// Showing the graphics module's framebuffer on a terminal, over the whole 80 x 25 text screen,
// through libchafa: as pixels with the kitty graphics protocol, sixel or iTerm2 images where the
// terminal can show them, else as Unicode block (or sextant) symbols in 24-bit or 16 colours.
// The 640 x 480 screen keeps its 4:3 shape: the terminal's 80 x 25 cells seldom are 4:3, so it is
// letterboxed into an image of the cells' own proportions (black bars at the sides, or above and
// below), which is then scaled evenly onto the cells. In symbol mode the texts SAYSTRING drew are
// written as real terminal text in the cells their positions map to, so they stay sharp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/graphics/framebuffer.h"

namespace vd::platform {

enum class PictureMode { Symbols, Sextants, Kitty, Sixel, Iterm };

struct ViewSettings {
  PictureMode mode = PictureMode::Symbols;
  bool true_colour = false;          // symbols in 24-bit colour, else the 16 terminal colours
  int cell_width = 10, cell_height = 20;  // the terminal's cell in pixels (pixel modes)
};

// What the terminal is asked before a picture is shown: for the kind of picture, kitty's graphics
// query; for the cell size, when its window size says nothing of pixels, the cell size
// (answered as ESC [ 6 ; height ; width t where it is known); and always last the primary device
// attributes, which every terminal answers (a 4 among them means sixel) and whose answer ends
// the wait.
std::string picture_query(bool kind, bool cell_size);
// The cell size in the answers (width, height); 0 x 0 when they hold none.
std::pair<int, int> cell_size_answer(std::string_view answers);

// Where the 640 x 480 screen lies in the image the terminal is given, in framebuffer pixels: the
// whole image has the proportions of the terminal's 80 x 25 cells of the view's cell size.
struct Letterbox {
  int width = 640, height = 480;  // the whole image
  int left = 0, top = 0;          // the screen's top-left corner in it
};
Letterbox letterbox(const ViewSettings& view);

// The mode for this terminal. VALDERON_GRAPHICS (kitty, sixel, iterm, symbols, sextants) decides
// when set; under tmux and GNU screen and on the Linux console the symbols; KITTY_WINDOW_ID or
// TERM=xterm-kitty kitty; TERM_PROGRAM=iTerm.app iTerm2; else the terminal's answers to
// picture_query (empty when it did not answer in time).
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

// The cell a text begins in as terminal text (0-based row and column), on a terminal with the
// view's cell size (by default the usual 10 x 20 pixels): its middle stays where it was drawn.
struct TextCell {
  int row, column;
};
TextCell text_cell(const ShownText& text, const ViewSettings& view = {});

}  // namespace vd::platform
