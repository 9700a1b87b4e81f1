// The terminal renderer: turns the console's cells and cursor into the bytes a terminal needs,
// writing only what changed since the last render. Code page 437 is shown as Unicode; the 16 PC
// colours as 24-bit SGR, as 16-colour SGR, or, on a terminal without colour, as the monochrome
// attributes (normal, bright, underline, reverse, invisible); blink is SGR 5. The cursor is
// placed, shown or hidden (DECTCEM) and shaped (DECSCUSR: normal underline, insert bar, block).
// A terminal smaller than 80 x 25 gets a centred notice in place of a cut-off screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace vd::platform {

enum class ColourMode { TrueColour, Sixteen, Monochrome };

// From the environment: NO_COLOR or TERM=dumb (or no TERM) give monochrome; COLORTERM truecolor
// or 24bit gives 24-bit colour; otherwise 16 colours.
ColourMode colour_mode_from_environment();

// The notice shown while the terminal is too small.
inline constexpr const char* kTooSmallNotice = "Please make this terminal at least 80 x 25";

class TerminalRenderer {
 public:
  explicit TerminalRenderer(ColourMode mode) : mode_(mode) {}

  ColourMode mode() const { return mode_; }
  // Another colour mode (the terminal said it takes 24-bit colour): everything is drawn again.
  void set_mode(ColourMode mode) {
    if (mode != mode_) valid_ = false;
    mode_ = mode;
  }
  // The terminal's size; a change redraws everything at the next render.
  void set_size(int rows, int columns);
  bool too_small() const { return rows_ < kScreenRows || columns_ < kScreenColumns; }
  // Forget what the terminal shows: the next render clears it and draws every cell.
  void invalidate() { valid_ = false; }

  // The bytes that bring the terminal up to the console's state ("" when nothing changed).
  std::string render(const Console& console, bool blanked);

  // The SGR sequence for a PC attribute in this renderer's mode.
  std::string sgr(uint8_t attr) const;

 private:
  enum class Shown { Screen, Notice, Blank };
  void move_to(std::string& out, int row, int column);

  ColourMode mode_;
  int rows_ = kScreenRows, columns_ = kScreenColumns;
  bool valid_ = false;
  Shown shown_as_ = Shown::Screen;
  Cell shown_[kScreenRows * kScreenColumns];
  int attr_ = -1;                 // the SGR in effect, -1 unknown
  int at_row_ = -1, at_col_ = -1;  // where the terminal's cursor is, -1 unknown
  int cursor_visible_ = -1;       // -1 unknown
  int cursor_style_ = -1;         // DECSCUSR number, -1 unknown
};

// The terminal's cursor style for a BIOS cursor shape: 3 underline, 5 bar, 1 block.
int cursor_style(uint16_t shape);

}  // namespace vd::platform
