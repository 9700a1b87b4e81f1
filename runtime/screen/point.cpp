#include "runtime/screen/point.h"

#include <algorithm>
#include <optional>

#include "runtime/core/place.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;

namespace {

class PointHandler {
 public:
  PointHandler(ScreenRecord& rec, FieldEntry& entry, int a) : rec_(rec), entry_(entry), a_(a) {
    const FieldRecord f = rec.screen.field(entry.record);
    if (const auto rep = repeat_of(rec.screen, f)) {
      down_ = rep->count_down;
      across_ = rep->count_across;
    }
    n_ = down_ * across_;
    wrap_ = f.has(sl::kWrap);
    rows_ = f.byte(sl::kBarHeight);
    columns_ = f.byte(sl::kBarWidth);
    select_ = f.byte(sl::kResolvedSelect);
    help_ = clip(item_text(f.ref(sl::kHelp), rec.screen.items()));
  }

  int run() {
    InputState& s = input_state();
    s.choice = 0;
    int k = entry_.variable ? to_long(read(*entry_.variable)) : entry_.instance;
    if (k <= 0 || k > n_) k = 1;
    if (hidden(k)) {
      k = 0;
      for (int i = 1; i <= n_ && k == 0; ++i)
        if (!hidden(i)) k = i;
      if (k == 0) {
        entry_.visited = false;
        return a_ + 1;
      }
    }
    k_ = k;
    make_help_topic_current(help_);
    for (;;) {
      entry_.instance = k_;
      const WindowPosition at = bar_cell(k_);
      window_state().area = Area{at.row, at.column, rows_, columns_};
      uint16_t key = key::kEnter;
      if (!rec_.complete_all) {
        const auto saved = save_region(at.row, at.column, rows_, columns_);
        for (int r = 0; r < rows_; ++r) write_cells({}, at.row + r, at.column, columns_, select_);
        cursor_hidden();
        const MouseTarget mouse([this](const MouseClick& c) { return clicked(c); });
        key = next_key();
        if (saved) restore_region(*saved);
      }
      if (const auto r = handle(key)) return *r;
    }
  }

 private:
  WindowPosition bar_cell(int k) const { return instance_cell(rec_, rec_.screen.field(entry_.record), k); }

  // An element whose bar area is all blank holds no row: the bar passes over it.
  bool hidden(int k) const {
    const WindowPosition at = bar_cell(k);
    for (int r = 0; r < rows_; ++r)
      if (read_characters(at.row + r, at.column, columns_).find_first_not_of(std::string(" \0", 2)) != std::string::npos)
        return false;
    return true;
  }

  int complete() {
    InputState& s = input_state();
    if (entry_.variable) assign(*entry_.variable, Value::of_long(k_));
    entry_.instance = k_;
    if (!s.alert) {
      s.choice = k_;
      s.changed = true;
    }
    return a_ + 1;
  }

  // One move by a key: the new element, or nullopt when the key ends the field (`result` then
  // holds the next field number).
  std::optional<int> step(uint16_t key, int k, int& result) {
    switch (key) {
      case key::kDown:
        if (k % down_ != 0) return k + 1;
        if (wrap_) return k - down_ + 1;
        break;
      case key::kUp:
        if (down_ != 1 && k % down_ != 1) return k - 1;
        if (wrap_) return k + down_ - 1;
        break;
      case key::kTab:
        if (k < n_) return k + 1;
        if (wrap_) return 1;
        break;
      case key::kShiftTab:
        if (k > 1) return k - 1;
        if (wrap_) return n_;
        result = a_ - 1;
        return std::nullopt;
      case key::kRight: return k + down_ <= n_ ? k + down_ : k - down_ * (across_ - 1);
      case key::kLeft: return k > down_ ? k - down_ : k + down_ * (across_ - 1);
      default: return k;
    }
    k_ = k;
    result = complete();
    return std::nullopt;
  }

  std::optional<int> move(uint16_t key, int from) {
    int k = from;
    for (int tries = 0; tries <= 2 * n_ + 2; ++tries) {
      int result = 0;
      const auto next = step(key, k, result);
      if (!next) return result;
      if (*next == k) {  // no change: Up and Left go on as Shift-Tab, Down and Right as Tab
        if (key == key::kUp || key == key::kLeft) key = key::kShiftTab;
        else if (key == key::kDown || key == key::kRight) key = key::kTab;
        else break;
        continue;
      }
      k = *next;
      if (!hidden(k)) break;
    }
    k_ = k;
    return std::nullopt;
  }

  // The element whose bar area holds a cell, 0 when none.
  int element_at(int row, int column) const {
    for (int k = 1; k <= n_; ++k) {
      const WindowPosition at = bar_cell(k);
      if (row >= at.row && row < at.row + rows_ && column >= at.column && column < at.column + columns_) return k;
    }
    return 0;
  }

  // A click on a row: Enter on the highlighted one, else the bar goes there. The wheel: Up from
  // the top row of the bar's column, Down from its bottom row, so the field scrolls as the keys
  // make it scroll.
  std::optional<uint16_t> clicked(const MouseClick& c) {
    const int k = element_at(c.row, c.column);
    if (k == 0 || hidden(k)) return std::nullopt;
    if (c.kind == MouseClick::Kind::Click) {
      if (k == k_) return key::kEnter;
      k_ = k;
      return kMouseMove;
    }
    const int column_first = (k_ - 1) / down_ * down_ + 1, column_last = column_first + down_ - 1;
    int edge = c.kind == MouseClick::Kind::WheelUp ? column_first : column_last;
    // The edge row may be empty (a short last page): the nearest row that is not.
    const int toward = c.kind == MouseClick::Kind::WheelUp ? 1 : -1;
    while (edge != k_ && hidden(edge)) edge += toward;
    k_ = edge;
    return c.kind == MouseClick::Kind::WheelUp ? key::kUp : key::kDown;
  }

  std::optional<int> handle(uint16_t key) {
    switch (key) {
      case kMouseMove: return std::nullopt;
      case key::kEnter:
      case key::kBackspace:
      case key::kPgUp:
      case key::kPgDn:
      case key::kIns:
      case key::kDel:
      case key::kCtrlPgUp:
      case key::kCtrlPgDn: return complete();
      case key::kEsc: return a_ - 1;
      case key::kDown:
      case key::kUp:
      case key::kTab:
      case key::kShiftTab:
      case key::kRight:
      case key::kLeft: return move(key, k_);
      case key::kHome:
        k_ = 1;
        return hidden(k_) ? move(key::kTab, k_) : std::nullopt;
      case key::kEnd:
        k_ = n_;
        return hidden(k_) ? move(key::kShiftTab, k_) : std::nullopt;
      default: break;
    }
    if (key >= 32 && key <= 255) return complete();
    error_beep();
    return std::nullopt;
  }

  ScreenRecord& rec_;
  FieldEntry& entry_;
  int a_;
  int down_ = 1, across_ = 1, n_ = 1, rows_ = 1, columns_ = 1, k_ = 1;
  bool wrap_ = false;
  uint8_t select_ = 0x70;
  std::string help_;
};

}  // namespace

int run_point(ScreenRecord& rec, FieldEntry& entry, int a) { return PointHandler(rec, entry, a).run(); }

}  // namespace vd
