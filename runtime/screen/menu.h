// Menu fields: a highlight moves between the menu's items (placed anywhere on the screen) by the
// navigation links, Tab, Home, End and hot letters; Enter chooses. The chosen item's text goes
// into the menu's variable and its position into choice().
#pragma once

#include <string>
#include <vector>

#include "runtime/screen/window.h"

namespace vd {

// Where an item's text lies on the screen (window origin applied).
struct MenuItemBox {
  int row = 1, column = 1, width = 1;
};

// The neighbour of an item in each direction: a position in the item list, -1 for none.
struct MenuLinks {
  int up = -1, down = -1, left = -1, right = -1;
  friend bool operator==(const MenuLinks&, const MenuLinks&) = default;
};

// The links of every item: the nearest item on the same row for left and right (else the far
// end of the row), the nearest overlapping item above and below (with wrap: the farthest on the
// other side when there is none), then for links still empty the nearest item by distance with
// rows weighted 80/25 against columns.
std::vector<MenuLinks> menu_links(const std::vector<MenuItemBox>& items, bool wrap);

// The menu handler: returns a + 1 (completed forward) or a - 1 (backward).
int run_menu(ScreenRecord& rec, FieldEntry& entry, int a);

}  // namespace vd
