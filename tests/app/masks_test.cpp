/*
 * Checks the procedures that colour the hot letters of three menus and those that take the colours
 * away again. For each menu it clears a window, draws one cell as the highlighted item, runs the
 * painting procedure, then the removing one, and reads the attributes back from the screen.
 */
#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "tests/app/app_fixture.h"
#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd::app {
namespace {

class Masks : public AppTest {};

TEST_F(Masks, PaintEveryHotLetterButTheHighlightedOneAndRemoveThemAll) {
  struct Case {
    const char *paint, *remove;
    uint8_t box, bar, letter, plain;
    std::initializer_list<std::pair<int, int>> cells;
  } cases[] = {
      {"MAINMASK", "CLRMAIN", 0x1B, 0xB9, 0x1C, 0x1B, {{14, 24}, {16, 23}, {18, 23}, {14, 48}, {16, 43}, {18, 49}}},
      {"PRTMASK", "CLRPM", 0x4F, 0xF4, 0x4A, 0x4F, {{11, 33}, {13, 39}, {15, 35}}},
      {"EXMASK", "CLREX", 0x4F, 0xF4, 0x4A, 0x4F, {{14, 27}, {16, 30}}},
  };
  for (const auto& c : cases) {
    clear_window(c.box);
    const auto highlighted = *c.cells.begin();
    // The first listed cell plays the highlighted item. It must keep the bar colour through
    // painting, yet turn plain like the others on removal.
    write_cells(std::vector<uint8_t>{'X'}, highlighted.first, highlighted.second, 1, c.bar);
    call(c.paint);
    for (auto [row, column] : c.cells)
      EXPECT_EQ(read_attribute(row, column), row == highlighted.first && column == highlighted.second ? c.bar : c.letter)
          << c.paint << " " << row << "," << column;
    call(c.remove);
    for (auto [row, column] : c.cells) EXPECT_EQ(read_attribute(row, column), c.plain) << c.remove;
  }
}

}  // namespace
}  // namespace vd::app
