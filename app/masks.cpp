// Modules MAINMASK, CLRMAIN, PRTMASK, CLRPM, EXMASK, CLREX: the hot letters of the three menus.
// A paint procedure is its menu's idle procedure: it runs TIMER, then colours each hot letter in
// its hue, except the one under the highlight bar (whose background is the bar's); a remove
// procedure recolours the whole area of the letters in the menu's plain colours.
#include <initializer_list>
#include <utility>

#include "app/catalogue.h"
#include "app/procedures.h"
#include "runtime/screen/screen_display.h"

namespace vd::app {

namespace {

struct Mask {
  int foreground, background;  // the hue while painting
  std::initializer_list<std::pair<int, int>> cells;
  int skip_background;
};

void paint(const Mask& m) {
  call("TIMER");
  set_hue(m.foreground, m.background);
  for (auto [row, column] : m.cells)
    if (colour_at(row, column, ColourPart::Background) != m.skip_background) recolour_area(row, column, 1, 1);
  set_hue();
}

void remove(int foreground, int background, int row, int column, int rows, int columns) {
  set_hue(foreground, background);
  recolour_area(row, column, rows, columns);
  set_hue();
}

}  // namespace

void MAINMASK() { paint({12, 1, {{14, 24}, {16, 23}, {18, 23}, {14, 48}, {16, 43}, {18, 49}}, 3}); }
void CLRMAIN() { remove(11, 1, 14, 23, 5, 27); }
void PRTMASK() { paint({10, 4, {{11, 33}, {13, 39}, {15, 35}}, 7}); }
void CLRPM() { remove(15, 4, 11, 33, 5, 7); }
void EXMASK() { paint({10, 4, {{14, 27}, {16, 30}}, 7}); }
void CLREX() { remove(15, 4, 14, 27, 3, 4); }

}  // namespace vd::app
