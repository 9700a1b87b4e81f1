/*
 * Draws a double-line box over a cleared rectangle and writes text centred in a given width. The
 * area is cleared before the border goes on, since clearing later would wipe it. Sizes are counts
 * of cells, so the last row is row + rows - 1.
 */
#include "runtime/screen/message_frame.h"

#include <string>

#include "runtime/screen/video.h"

namespace vd {

namespace {
// Code page 437 double-line box characters.
constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC,
                  kHorizontal = 0xCD, kVertical = 0xBA;
}  // namespace

void draw_message_frame(int row, int column, int rows, int columns, uint8_t colour) {
  // A smaller box has no room for separate corners, and front() and back() need a non-empty line.
  if (rows < 2 || columns < 2) return;
  clear_window(colour, row, column, row + rows - 1, column + columns - 1);
  std::string line(static_cast<size_t>(columns), static_cast<char>(kHorizontal));
  line.front() = static_cast<char>(kTopLeft);
  line.back() = static_cast<char>(kTopRight);
  write_text(line, row, column, colour);
  line.front() = static_cast<char>(kBottomLeft);
  line.back() = static_cast<char>(kBottomRight);
  write_text(line, row + rows - 1, column, colour);
  const std::string side(1, static_cast<char>(kVertical));
  for (int r = row + 1; r < row + rows - 1; ++r) {
    write_text(side, r, column, colour);
    write_text(side, r, column + columns - 1, colour);
  }
}

// As center() places a text: an odd free space puts the extra blank on the left.
int centred_column(std::string_view text, int column, int width) {
  // Width 10 and length 5 leave 3 blanks on the left and 2 on the right.
  const int len = static_cast<int>(text.size());
  return len >= width ? column : column + (width - len + 1) / 2;
}

void write_centred(std::string_view text, int row, int column, int width, uint8_t colour) {
  // A negative width is cut to 0 before the cast, which would otherwise make it huge.
  write_text(text.substr(0, static_cast<size_t>(width > 0 ? width : 0)), row, centred_column(text, column, width),
             colour);
}

}  // namespace vd
