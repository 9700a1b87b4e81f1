// The navigation links of a menu's items, computed from where the items lie.
#include <cstdlib>
#include <limits>

#include "runtime/screen/menu.h"

namespace vd {

namespace {

bool columns_overlap(const MenuItemBox& me, const MenuItemBox& o) {
  const int my_last = me.column + me.width - 1, o_last = o.column + o.width - 1;
  // The first two tests ask whether either end of `me` falls within `o`; the third is needed when
  // `o` lies wholly inside. With `me` on columns 10 to 29 and `o` on 15 to 17, only the third
  // holds.
  return (me.column >= o.column && me.column <= o_last) || (my_last >= o.column && my_last <= o_last) ||
         (o.column >= me.column && o_last <= my_last);
}

// The vertical neighbour. `below` picks among items below (else above); the nearest is taken,
// or the farthest when `farthest`. Ties: the smaller horizontal distance, then the side given.
int vertical(const std::vector<MenuItemBox>& items, size_t i, bool below, bool farthest, bool prefer_right) {
  const MenuItemBox& me = items[i];
  int best = -1;
  for (size_t j = 0; j < items.size(); ++j) {
    if (j == i || !columns_overlap(me, items[j])) continue;
    const MenuItemBox& o = items[j];
    const int d = me.row - o.row;  // positive: the other is above
    // Items on the same row have d = 0 and are skipped in both directions; same_row handles them.
    if (below ? d >= 0 : d <= 0) continue;
    if (best < 0) {
      best = static_cast<int>(j);
      continue;
    }
    const MenuItemBox& b = items[static_cast<size_t>(best)];
    const int bd = std::abs(me.row - b.row), od = std::abs(d);
    if (od != bd) {
      if (farthest ? od > bd : od < bd) best = static_cast<int>(j);
      continue;
    }
    // Horizontal distance is taken between the first columns, not between the nearest edges.
    const int bh = std::abs(b.column - me.column), oh = std::abs(o.column - me.column);
    if (oh != bh) {
      if (oh < bh) best = static_cast<int>(j);
      continue;
    }
    // With `me` at column 10 and rivals at 8 and 12, both are 2 away and prefer_right takes 12. If
    // the side doesn't decide either, the item earlier in the list stays.
    const bool o_side = prefer_right ? o.column > me.column : o.column < me.column;
    const bool b_side = prefer_right ? b.column > me.column : b.column < me.column;
    if (o_side && !b_side) best = static_cast<int>(j);
  }
  return best;
}

// The neighbour on the same row: the nearest on the given side, else the farthest on the other.
int same_row(const std::vector<MenuItemBox>& items, size_t i, bool to_right) {
  const MenuItemBox& me = items[i];
  int nearest = -1, far = -1, nearest_d = std::numeric_limits<int>::max(), far_d = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    if (j == i || items[j].row != me.row) continue;
    // A positive d lies on the wanted side. With items at columns 5, 20 and 40, right from 20
    // gives 40, and right from 40 finds nothing nearer than the far end, 5. This happens whether
    // or not the menu wraps.
    const int d = to_right ? items[j].column - me.column : me.column - items[j].column;
    if (d > 0 && d < nearest_d) {
      nearest_d = d;
      nearest = static_cast<int>(j);
    } else if (d < 0 && d < far_d) {
      far_d = d;
      far = static_cast<int>(j);
    }
  }
  return nearest >= 0 ? nearest : far;
}

long distance(const MenuItemBox& a, const MenuItemBox& b) {
  // The multiplication comes first and the division truncates: 1 row counts as 3 columns, 5 rows
  // as 16. The squares are only compared, so no root is taken.
  const long rows = static_cast<long>(a.row - b.row) * 80 / 25, columns = a.column - b.column;
  return rows * rows + columns * columns;
}

// The nearest item that satisfies `keep`, -1 when none does.
template <class Keep>
int nearest(const std::vector<MenuItemBox>& items, size_t i, Keep keep) {
  int best = -1;
  long best_d = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    if (j == i || !keep(items[j])) continue;
    const long d = distance(items[i], items[j]);
    // The strict comparison leaves a tie with the item earlier in the list.
    if (best < 0 || d < best_d) {
      best = static_cast<int>(j);
      best_d = d;
    }
  }
  return best;
}

}  // namespace

std::vector<MenuLinks> menu_links(const std::vector<MenuItemBox>& items, bool wrap) {
  // Links are indexes into `items`, in the same order. Hidden items get links too, because
  // run_menu steps through them to reach a visible one.
  std::vector<MenuLinks> links(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    MenuLinks& l = links[i];
    l.right = same_row(items, i, true);
    l.left = same_row(items, i, false);
    l.down = vertical(items, i, true, false, true);
    // Wrapping down takes the farthest overlapping item above, so the bottom of a column leads to
    // its top; up does the reverse.
    if (l.down < 0 && wrap) l.down = vertical(items, i, false, true, true);
    l.up = vertical(items, i, false, false, false);
    if (l.up < 0 && wrap) l.up = vertical(items, i, true, true, false);

    if (l.up >= 0 && l.down >= 0 && l.left >= 0 && l.right >= 0) continue;
    const MenuItemBox& me = items[i];
    // Only one of the two is searched: down gets this fallback only when up already had a link.
    // Either may stay -1, and when run_menu finds no such step, Up leaves the menu backward and
    // Down leaves it forward, or chooses if the menu wraps.
    if (l.up < 0) l.up = nearest(items, i, [&](const MenuItemBox& o) { return o.row < me.row; });
    else if (l.down < 0) l.down = nearest(items, i, [&](const MenuItemBox& o) { return o.row > me.row; });
    if (l.left < 0) l.left = nearest(items, i, [&](const MenuItemBox& o) { return o.column < me.column; });
    else if (l.right < 0) l.right = nearest(items, i, [&](const MenuItemBox& o) { return o.column > me.column; });
    // Left and right, unlike up and down, end up with some item whenever the menu has more than
    // one.
    const int any = nearest(items, i, [](const MenuItemBox&) { return true; });
    if (l.left < 0) l.left = any;
    if (l.right < 0) l.right = any;
  }
  return links;
}

}  // namespace vd
