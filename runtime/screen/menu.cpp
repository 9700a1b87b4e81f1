// The menu handler. The links are worked out from the items' places each time the menu is
// entered; the places do not change while the screen is open, so they are the same links the
// screen had when it opened.
#include "runtime/screen/menu.h"

#include <optional>

#include "runtime/core/place.h"
#include "runtime/screen/field_edit.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;
using sl::FieldKind;

namespace {

class MenuHandler {
 public:
  MenuHandler(ScreenRecord& rec, FieldEntry& entry, int a) : rec_(rec), entry_(entry), a_(a) {
    const FieldRecord f = rec.screen.field(entry.record);
    wrap_ = f.has(sl::kWrap);
    immediate_ = f.has(sl::kImmediate);
    menu_help_ = clip(item_text(f.ref(sl::kHelp), rec.screen.items()));
    for (size_t index : entry.menu_items) {
      const FieldRecord item = rec.screen.field(index);
      const WindowPosition at = instance_cell(rec, item, 1);
      boxes_.push_back({at.row, at.column, std::max(field_value_width(rec, index), 1)});
    }
    links_ = menu_links(boxes_, wrap_);
  }

  int run() {
    InputState& s = input_state();
    s.choice = 0;
    const int n = count();
    bool any_shown = false;
    for (int i = 0; i < n; ++i) any_shown = any_shown || !hidden(i);
    if (!any_shown) {
      entry_.visited = false;
      show_value();
      return a_ + 1;
    }
    const std::string value = entry_.variable ? to_text(read(*entry_.variable)) : std::string();
    cur_ = 0;
    for (int i = 0; i < n; ++i)
      if (compare_text(clip(text(i)), clip(value)) == 0) {
        cur_ = i;
        break;
      }
    while (hidden(cur_)) cur_ = (cur_ + 1) % n;
    const int on_entry = cur_;

    for (;;) {
      const FieldRecord item = rec_.screen.field(entry_.menu_items[static_cast<size_t>(cur_)]);
      const std::string help = clip(item_text(item.ref(sl::kHelp), rec_.screen.items()));
      make_help_topic_current(help.empty() ? menu_help_ : help);
      show_message(cur_);
      const MenuItemBox& b = boxes_[static_cast<size_t>(cur_)];
      window_state().area = Area{b.row, b.column, 1, b.width};
      uint16_t k = key::kEnter;
      if (!rec_.complete_all) {
        const uint8_t first_colour = read_attribute(b.row, b.column);
        write_cells({}, b.row, b.column, b.width, item.byte(sl::kResolvedSelect));
        cursor_hidden();
        const MouseTarget mouse([this](const MouseClick& c) { return clicked(c); });
        k = next_key();
        write_cells({}, b.row, b.column, b.width, first_colour);
      }
      switch (k) {
        case kMouseMove: break;
        case key::kEnter: return choose();
        case key::kEsc:
          show_message(on_entry);
          s.choice = 0;
          return a_ - 1;
        case key::kUp:
          if (!move([this](int i) { return link(i).up; })) {
            s.choice = 0;
            return a_ - 1;
          }
          break;
        case key::kDown:
          if (!move([this](int i) { return link(i).down; })) {
            if (wrap_) return choose();
            return leave_forward();
          }
          break;
        case key::kLeft:
          if (!move([this](int i) { return link(i).left; })) cur_ = far_end(true);
          break;
        case key::kRight:
          if (!move([this](int i) { return link(i).right; })) cur_ = far_end(false);
          break;
        case key::kTab:
          if (!move([&](int i) { return i + 1 < n ? i + 1 : wrap_ ? 0 : -1; })) return leave_forward();
          break;
        case key::kShiftTab:
          if (!move([&](int i) { return i > 0 ? i - 1 : wrap_ ? n - 1 : -1; })) {
            s.choice = 0;
            return a_ - 1;
          }
          break;
        case key::kHome:
          cur_ = 0;
          while (hidden(cur_) && cur_ + 1 < n) ++cur_;
          break;
        case key::kEnd:
          cur_ = n - 1;
          while (hidden(cur_) && cur_ > 0) --cur_;
          break;
        default:
          if (hot_letter(k)) {
            s.changed = true;
            if (immediate_) return choose();
          } else {
            error_beep();
          }
          break;
      }
    }
  }

 private:
  int count() const { return static_cast<int>(entry_.menu_items.size()); }
  const MenuLinks& link(int i) const { return links_[static_cast<size_t>(i)]; }
  FieldRecord record(int i) const { return rec_.screen.field(entry_.menu_items[static_cast<size_t>(i)]); }

  std::string text(int i) const {
    const FieldRecord item = record(i);
    if (item.kind() == FieldKind::Item) return record_text(item, rec_.screen.items());
    const MenuItemBox& b = boxes_[static_cast<size_t>(i)];
    return read_characters(b.row, b.column, b.width);  // a pictured item: what it shows
  }

  // An item whose cells are all blank is hidden.
  bool hidden(int i) const {
    const MenuItemBox& b = boxes_[static_cast<size_t>(i)];
    return read_characters(b.row, b.column, b.width).find_first_not_of(std::string(" \0", 2)) == std::string::npos;
  }

  std::string message(int i) const {
    const FieldRecord item = record(i);
    if (item.ref(sl::kItemMessage).none()) return text(i);
    return item_text(item.ref(sl::kItemMessage), rec_.screen.items());
  }

  void show_message(int i) { write_field_text(rec_, entry_.record, message(i)); }

  // The menu field shows the variable's value: the message of the item it names, else the value.
  void show_value() {
    if (!entry_.variable) return;
    const std::string value = to_text(read(*entry_.variable));
    for (int i = 0; i < count(); ++i)
      if (compare_text(clip(text(i)), clip(value)) == 0) {
        show_message(i);
        return;
      }
    write_field_text(rec_, entry_.record, entry_.picture ? format(value, *entry_.picture) : value);
  }

  // Follows a step from the current item, past hidden items; false when there is nowhere to go.
  template <class Step>
  bool move(Step step) {
    int i = cur_;
    for (int tries = 0; tries < count(); ++tries) {
      i = step(i);
      if (i < 0) return false;
      if (!hidden(i)) {
        cur_ = i;
        return true;
      }
    }
    return false;
  }

  // The item reached by following the right links (to_rightmost) or the left links to the end.
  int far_end(bool to_rightmost) const {
    int i = cur_;
    for (int tries = 0; tries < count(); ++tries) {
      const int next = to_rightmost ? link(i).right : link(i).left;
      if (next < 0 || next == cur_) break;
      i = next;
    }
    return i;
  }

  // Enter. An alert key that ended the menu chooses nothing and leaves the variable alone, but the
  // highlighted item's message stays in the menu field: that is what the field shows, so copying
  // the fields to their variables (the completion of a screen by Ctrl-Enter) takes the highlighted
  // item, and the completion then chooses it.
  int choose() {
    InputState& s = input_state();
    if (s.alert) {
      s.choice = 0;
    } else {
      s.choice = cur_ + 1;
      if (entry_.variable) assign(*entry_.variable, Value::of_text(text(cur_)));
      s.changed = true;
    }
    show_message(cur_);
    return a_ + 1;
  }

  // A click on an item: Enter on the highlighted one, else the highlight goes there.
  std::optional<uint16_t> clicked(const MouseClick& c) {
    if (c.kind != MouseClick::Kind::Click) return std::nullopt;
    for (int i = 0; i < count(); ++i) {
      const MenuItemBox& b = boxes_[static_cast<size_t>(i)];
      if (c.row != b.row || c.column < b.column || c.column >= b.column + b.width || hidden(i)) continue;
      if (i == cur_) return key::kEnter;
      cur_ = i;
      return kMouseMove;
    }
    return std::nullopt;
  }

  int leave_forward() {
    input_state().choice = 0;
    show_value();
    return a_ + 1;
  }

  uint16_t hot_key(int i) const {
    const FieldRecord item = record(i);
    const ItemRef ref = item.ref(sl::kItemHotKey);
    if (const Place* p = item_place(ref, rec_.screen.items())) {
      const Value v = read(*p);
      if (!is_text_type(v.type())) return static_cast<uint16_t>(to_long(v));
      const std::string t = to_text(v);
      return t.empty() ? 0 : field_edit::to_upper(static_cast<uint8_t>(t[0]));
    }
    const std::string t = text(i);
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    return field_edit::to_upper(static_cast<uint8_t>(t[first]));
  }

  // The next item (after the current one, wrapping, the current one last) whose hot key is k.
  bool hot_letter(uint16_t k) {
    if (k < 256) k = field_edit::to_upper(static_cast<uint8_t>(k));
    if (k == 0 || k == ' ') return false;
    for (int step = 1; step <= count(); ++step) {
      const int i = (cur_ + step) % count();
      if (!hidden(i) && hot_key(i) == k) {
        cur_ = i;
        return true;
      }
    }
    return false;
  }

  ScreenRecord& rec_;
  FieldEntry& entry_;
  int a_;
  bool wrap_ = false, immediate_ = false;
  std::string menu_help_;
  std::vector<MenuItemBox> boxes_;
  std::vector<MenuLinks> links_;
  int cur_ = 0;
};

}  // namespace

int run_menu(ScreenRecord& rec, FieldEntry& entry, int a) { return MenuHandler(rec, entry, a).run(); }

}  // namespace vd
