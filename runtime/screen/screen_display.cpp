/*
 * Works directly on the screen cells and on the shared window state, which holds the hue, the
 * current area and the stack of open screens. The area functions resolve their optional arguments
 * through take_area(), which also records the result, so a later show_value() without a position,
 * or a field_area() that finds nothing, depends on what ran before. The accept field functions
 * walk the current screen through over_fields(). There display_field() carries a variable to the
 * cells and update_field() carries the cells back, with menus translating between an item's text
 * and its message in both directions.
 */
#include "runtime/screen/screen_display.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"

namespace vd {

namespace sl = screen_layout;
using sl::FieldKind;
using platform::kScreenColumns;
using platform::kScreenRows;

// Giving a border alone leaves the hue as it was, since the hue is rebuilt only when a foreground
// or background is present.
void set_hue(Arg foreground, Arg background, Arg border) {
  WindowState& w = window_state();
  if (!foreground && !background && !border) {
    w.hue = 0;
    w.hue_active = false;
    w.border_set = false;
    return;
  }
  if (border) {
    set_border(static_cast<uint8_t>(*border & 15));
    w.border_set = true;
  }
  if (foreground || background) {
    const int fg = foreground.value_or(7), bg = background.value_or(0);
    // Bit 4 of the foreground becomes the blink bit 7 of the attribute. Foreground 20 on
    // background 1 gives 4 | 128 | 16 = 0x94.
    w.hue = static_cast<uint8_t>((fg & 15) | ((fg & 16) << 3) | ((bg & 7) << 4));
    w.hue_active = true;
  }
}

Area take_area(Arg row, Arg column, Arg rows, Arg columns) {
  Area a;
  a.row = row ? std::clamp(*row, 1, kScreenRows) : 1;
  a.column = column ? std::clamp(*column, 1, kScreenColumns) : 1;
  // Cells left from the start position to the edge, counting the start itself: row 24 of 25 leaves
  // 2, so a request for 5 rows is cut to 2. Negative counts are treated like omitted ones.
  const int down = kScreenRows - a.row + 1, across = kScreenColumns - a.column + 1;
  a.rows = !rows || *rows <= 0 ? down : std::min(*rows, down);
  a.columns = !columns || *columns <= 0 ? across : std::min(*columns, across);
  window_state().area = a;
  return a;
}

void blank_area(Arg row, Arg column, Arg rows, Arg columns) {
  const Area a = take_area(row, column, rows, columns);
  const WindowState& w = window_state();
  if (w.hue_active) {
    // clear_window() takes the last row and column inclusive, hence the - 1.
    clear_window(w.hue, a.row, a.column, a.row + a.rows - 1, a.column + a.columns - 1);
    return;
  }
  const std::string blanks(static_cast<size_t>(a.columns), ' ');
  // With kKeepColour only the characters are replaced, so the colour argument 0 has no effect on
  // the cells.
  for (int r = a.row; r < a.row + a.rows; ++r)
    write_cells({reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size()}, r, a.column, a.columns, 0,
                write_mode::kKeepColour);
}

void show_value(Arg row, Arg column, const Value& value, const Picture* picture) {
  WindowState& w = window_state();
  const int r = row ? std::clamp(*row, 1, kScreenRows) : w.area.row;
  const int c = column ? std::clamp(*column, 1, kScreenColumns) : w.area.column;
  std::string text = picture ? format(to_text(value), *picture) : to_text(value);
  // The recorded width stops at the right edge: five characters at column 78 leave an area 3 wide.
  const int shown = std::min<int>(static_cast<int>(text.size()), kScreenColumns - c + 1);
  write_text(text, r, c, display_colour());
  w.area = Area{r, c, 1, shown};
}

void recolour_area(Arg row, Arg column, Arg rows, Arg columns) {
  const Area a = take_area(row, column, rows, columns);
  const uint8_t colour = display_colour();
  for (int r = a.row; r < a.row + a.rows; ++r) write_cells({}, r, a.column, a.columns, colour);
}

void scroll_area(Arg row, Arg column, Arg rows, Arg columns, Arg n) {
  const Area a = take_area(row, column, rows, columns);
  int lines = n.value_or(1);
  if (lines == 0 || lines < -25 || lines > 25) lines = 1;
  std::vector<std::string> chars;
  // All characters are read before anything is written, because the loop below overwrites rows
  // that later rows may still need as their source, as happens when scrolling down.
  for (int r = 0; r < a.rows; ++r) chars.push_back(read_characters(a.row + r, a.column, a.columns));
  const WindowState& w = window_state();
  const std::string blanks(static_cast<size_t>(a.columns), ' ');
  for (int r = 0; r < a.rows; ++r) {
    // With 3 rows and lines = 1, rows 0 and 1 take rows 1 and 2, and row 2 would need row 3, so it
    // is blanked. A count at least as large as the area blanks all of it.
    const int from = r + lines;  // lines > 0: the row below comes up; < 0: the row above comes down
    if (from >= 0 && from < a.rows) {
      write_cells({reinterpret_cast<const uint8_t*>(chars[static_cast<size_t>(from)].data()), chars[static_cast<size_t>(from)].size()},
                  a.row + r, a.column, a.columns, 0, write_mode::kKeepColour);
    } else if (w.hue_active) {
      write_text(blanks, a.row + r, a.column, w.hue);
    } else {
      write_cells({reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size()}, a.row + r, a.column, a.columns, 0,
                  write_mode::kKeepColour);
    }
  }
}

void set_cursor(Arg row, Arg column) {
  if (!row || !column) {
    cursor_hidden();
    return;
  }
  set_cursor_position(*row, *column);
  // The shape is reset only when it is a hidden one, so a visible shape chosen earlier survives a
  // move.
  if (platform::cursor_shape_hidden(cursor_shape())) cursor_normal();
}

// Undoes the packing of set_hue(): attribute 0x94 gives background 1 and foreground 4 | 16 = 20.
// The blink bit is masked out of the background and reported with the foreground.
int colour_at(int row, int column, ColourPart which) {
  const uint8_t a = read_attribute(row, column);
  if (which == ColourPart::Background) return (a >> 4) & 0x07;
  return (a & 0x0F) | ((a & 0x80) >> 3);
}

// ---- Field positions ------------------------------------------------------------------------------

Area field_area() { return window_state().area; }

Area field_area(const Screen& screen) {
  const auto& stack = window_state().stack;
  // Searched from the top of the stack, so a screen opened more than once yields its latest
  // opening. Screens match by the identity of their data, not by equal contents.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (screen.valid() && (*it)->screen.data() == screen.data())
      return Area{(*it)->origin_row, (*it)->origin_column, (*it)->height, (*it)->width};
  return field_area();
}

Area field_area(int accept_field) {
  ScreenRecord* rec = current_screen();
  if (!rec) return field_area();
  for (const FieldEntry& e : rec->fields) {
    if (e.number != accept_field) continue;
    const WindowPosition at = instance_cell(*rec, rec->screen.field(e.record), e.instance);
    return Area{at.row, at.column, field_value_height(*rec, e.record), field_value_width(*rec, e.record)};
  }
  return field_area();
}

// Looks through all open screens rather than just the current one, so a handle into a covered
// screen still gives its cell.
Area field_area(const ScreenField& field) {
  const auto& stack = window_state().stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const ScreenRecord& rec = **it;
    if (!field.bound() || rec.screen.data() != field.screen()) continue;
    const size_t i = field.field_index();
    const WindowPosition at = instance_cell(rec, rec.screen.field(i), current_instance(rec, i));
    return Area{at.row, at.column, 1, field_value_width(rec, i)};
  }
  return field_area();
}

// ---- erase, display, update -------------------------------------------------------------------------

namespace {

// Calls fn for the accept fields whose numbers lie in the range. Arguments 5 and 2 become 2..5,
// and a first of 0 becomes 1. Numbers beyond the last field match nothing, so the upper end needs
// no clipping.
template <class Fn>
void over_fields(Arg first, Arg last, Fn fn) {
  ScreenRecord* rec = current_screen();
  if (!rec || rec->fields.empty()) return;
  const int count = static_cast<int>(rec->fields.size());
  int a = std::max(first.value_or(1), 1), b = std::max(last.value_or(count), 1);
  if (a > b) std::swap(a, b);
  for (FieldEntry& e : rec->fields)
    if (e.number >= a && e.number <= b && e.kind != FieldKind::Pause) fn(*rec, e);
}

// Guards each dereference of e.variable in the functions below; placeholders have no variable.
bool shows_value(const FieldEntry& e) { return e.variable && e.kind != FieldKind::Point; }

Value empty_value(const Place& place) {
  return is_text_type(place.shape().type) ? Value::of_text("") : Value::of_long(0);
}

std::string shown_form(const FieldEntry& e, const Value& v) {
  const std::string text = to_text(v);
  return e.picture ? format(text, *e.picture) : text;
}

// Pictured items are passed over here, as they have no constant text. Transparent mode lets the
// zero bytes of a text leave their cells alone.
void draw_item_texts(ScreenRecord& rec, const FieldEntry& menu) {
  for (size_t i : menu.menu_items) {
    const FieldRecord item = rec.screen.field(i);
    const std::string text = item.kind() == FieldKind::PicItem ? std::string() : record_text(item, rec.screen.items());
    if (text.empty()) continue;
    const WindowPosition at = instance_cell(rec, item, current_instance(rec, i));
    write_cells({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, at.row, at.column,
                static_cast<int>(text.size()), field_write_colour(item), write_mode::kTransparent);
  }
}

// The menu item whose text equals the value, and what the menu field shows for it.
std::optional<size_t> matching_item(const ScreenRecord& rec, const FieldEntry& menu, std::string_view value) {
  // The first match wins and its record index is returned. Both texts pass through clip() so that
  // padding does not decide the comparison.
  for (size_t i : menu.menu_items) {
    const FieldRecord item = rec.screen.field(i);
    if (item.kind() != FieldKind::Item) continue;
    if (compare_text(clip(record_text(item, rec.screen.items())), clip(value)) == 0) return i;
  }
  return std::nullopt;
}

std::string item_shown_text(const ScreenRecord& rec, size_t item_index) {
  const FieldRecord item = rec.screen.field(item_index);
  const std::string msg = item_text(item.ref(sl::kItemMessage), rec.screen.items());
  // The choice depends on whether a message reference exists, not on its text: an item with an
  // empty message shows empty text.
  return item.ref(sl::kItemMessage).none() ? record_text(item, rec.screen.items()) : msg;
}

}  // namespace

// A menu value that matches no item is shown through the menu's picture instead. Text boxes bypass
// the picture, since their text is laid out over several rows.
void display_field(ScreenRecord& rec, FieldEntry& e) {
  if (!shows_value(e)) return;
  const Value v = read(*e.variable);
  if (e.kind == FieldKind::Menu) {
    draw_item_texts(rec, e);
    const auto item = matching_item(rec, e, to_text(v));
    write_field_text(rec, e.record, item ? item_shown_text(rec, *item) : shown_form(e, v));
    return;
  }
  const std::string text = e.kind == FieldKind::TextBox ? to_text(v) : shown_form(e, v);
  write_field_text(rec, e.record, text);
  // Remembers the text for this instance; instances count from 1, so instance 3 goes to index 2.
  // The emptiness test must come first, because std::clamp needs an upper bound of at least 1
  // here.
  if (!e.shown.empty()) e.shown[static_cast<size_t>(std::clamp<int>(e.instance, 1, static_cast<int>(e.shown.size())) - 1)] = text;
}

// Reverses display_field(): a menu showing an item's message stores that item's own text, and when
// nothing matches the shown characters are stored as they stand. Pictures other than string ones
// are undone by deformat() before the assignment.
void update_field(ScreenRecord& rec, const FieldEntry& e) {
  if (!shows_value(e)) return;
  std::string shown = read_field_text(rec, e.record);
  if (e.kind == FieldKind::Menu) {
    for (size_t i : e.menu_items)
      if (compare_text(clip(item_shown_text(rec, i)), clip(shown)) == 0) {
        shown = record_text(rec.screen.field(i), rec.screen.items());
        break;
      }
  } else if (e.picture && e.picture->picture_class() != PictureClass::String) {
    shown = deformat(shown, *e.picture);
  }
  assign(*e.variable, Value::of_text(shown));
}

void erase_fields(Arg first, Arg last) {
  over_fields(first, last, [](ScreenRecord& rec, FieldEntry& e) {
    const FieldRecord f = rec.screen.field(e.record);
    const WindowPosition at = instance_cell(rec, f, e.instance);
    // A placeholder has height 0 and width 0: the height is raised to 1, but the width test then
    // skips the write.
    const int width = field_value_width(rec, e.record), rows = std::max(field_value_height(rec, e.record), 1);
    const std::string blanks(static_cast<size_t>(std::max(width, 0)), ' ');
    for (int r = 0; r < rows && width > 0; ++r)
      write_cells({reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size()}, at.row + r, at.column, width, 0,
                  write_mode::kKeepColour);
    if (!shows_value(e)) return;
    assign(*e.variable, empty_value(*e.variable));
    // The blanks above are not the final look of a field with a variable. Displaying it again puts
    // the picture's form of the empty value there, and keeps e.shown in step.
    display_field(rec, e);
  });
}

void display_fields(Arg first, Arg last) { over_fields(first, last, display_field); }

void update_fields(Arg first, Arg last) {
  over_fields(first, last, [](ScreenRecord& rec, FieldEntry& e) { update_field(rec, e); });
}

}  // namespace vd
