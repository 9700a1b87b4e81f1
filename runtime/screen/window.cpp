/*
 * Keeps the open screens as a stack of records. Opening a screen saves what its window covers,
 * places it, paints, lists the accept fields, resolves the colours and draws; closing pops the top
 * record and puts the covered cells back. The steps depend on their order, because paints fill the
 * colour map from which later fields may take their colour. The stack, the default colour and the
 * hue that overrides colours live in one shared window state.
 */
#include "runtime/screen/window.h"

#include <algorithm>
#include <array>

#include "platform/console.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/procedure.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace sl = screen_layout;
using sl::FieldKind;
using platform::kScreenColumns;
using platform::kScreenRows;

namespace {

// What a screen record and each of its field entries are counted as in conventional memory.
constexpr size_t kRecordBytes = 64, kEntryBytes = 32;

// The border colour index through the colour translation table.
uint8_t translated_border(uint8_t border) {
  // Masked on both sides of the table, so the index and the result stay within 0..15.
  return static_cast<uint8_t>(video_state().colour_table[border & 0x0F] & 0x0F);
}

// The colour map of a screen being opened: one colour per cell of the whole screen.
class ColourMap {
 public:
  void fill(uint8_t c) { cells_.fill(c); }
  // Row 2, column 5 is index 1 * 80 + 4 = 84. There is no range check here; get and set make it
  // first.
  uint8_t& at(int row, int column) { return cells_[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)]; }
  static bool inside(int row, int column) {
    return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
  }
  uint8_t get(int row, int column) { return inside(row, column) ? at(row, column) : 0x07; }
  void set(int row, int column, uint8_t c) {
    if (inside(row, column)) at(row, column) = c;
  }

 private:
  std::array<uint8_t, kScreenRows * kScreenColumns> cells_{};
};

// A cell of the snapshot taken before opening (or of the screen when there is none).
platform::Cell snapshot_cell(const std::optional<SaveBlock>& snapshot, int row, int column) {
  if (!ColourMap::inside(row, column)) return {};
  if (snapshot) {
    const auto& b = snapshot->bytes();
    // The block must cover the whole screen from row 1, column 1 for this to hold: row 2, column 1
    // lies at 9 + 80 * 2 = 169. An offset past the end falls through to the live screen.
    const size_t at = SaveBlock::kHeaderSize + static_cast<size_t>((row - 1) * kScreenColumns + column - 1) * 2;
    if (at + 1 < b.size()) return {b[at], b[at + 1]};
  }
  return platform::console().cell(row - 1, column - 1);
}

void insufficient_memory() { halt("", err::kInsufficientMemory); }

// Step 7 for a paint record: its rows are written and the colour map takes their colours.
void draw_paint(ScreenRecord& rec, const FieldRecord& f, const std::optional<SaveBlock>& snapshot, ColourMap& map) {
  const WindowState& w = window_state();
  const uint8_t colour = map_colour(w.hue_active ? w.hue : f.colour());
  const int rows = f.byte(sl::kPaintRows), columns = f.byte(sl::kPaintColumns);
  // The two flags are independent. kKeepUnder takes character and colour from before the screen
  // opened; without it the cell is blanked. kFromMap leaves the cell's colour alone; without it
  // the paint's colour goes on.
  const bool keep = f.has(sl::kKeepUnder), keep_colours = f.has(sl::kFromMap);
  const int count = instance_count(rec.screen, f);
  std::vector<uint8_t> pairs(static_cast<size_t>(columns) * 2);
  for (int k = 1; k <= count; ++k) {
    const WindowPosition at = instance_cell(rec, f, k);
    for (int r = 0; r < rows; ++r) {
      const int row = at.row + r;
      for (int j = 0; j < columns; ++j) {
        const int column = at.column + j;
        platform::Cell cell = snapshot_cell(std::nullopt, row, column);
        if (keep) {
          cell = snapshot_cell(snapshot, row, column);
          map.set(row, column, cell.attr);
        } else {
          cell.ch = ' ';
        }
        if (!keep_colours) {
          cell.attr = colour;
          // Stored without the hue or the monochrome mapping, since resolve_field_colour applies
          // both when a field takes its colour from the map.
          map.set(row, column, f.colour());
        }
        pairs[static_cast<size_t>(j) * 2] = cell.ch;
        pairs[static_cast<size_t>(j) * 2 + 1] = cell.attr;
      }
      write_cells(pairs, row, at.column, columns, 0, write_mode::kPairs);
    }
  }
}

// Step 7 for accept fields: the field entries, numbered in structure order; a menu collects the
// item records that follow it.
void make_field_entries(ScreenRecord& rec) {
  const Screen& s = rec.screen;
  int number = 0;
  for (size_t i = 0; i < s.field_count(); ++i) {
    const FieldRecord f = s.field(i);
    if (!f.is_accept()) continue;
    FieldEntry e;
    // Numbers count accept fields from 1, while the record index counts all records from 0: accept
    // fields at indexes 1 and 3 become numbers 1 and 2.
    e.number = ++number;
    e.record = i;
    e.kind = f.kind();
    if (f.kind() != FieldKind::Pause) e.variable = item_place(f.ref(sl::kVariable), s.items());
    e.picture = item_picture(f.ref(sl::kPicture), s.items());
    if (const auto rep = repeat_of(s, f)) {
      // Every instance of a repeated field starts with the same text, the variable's value at
      // opening, or an empty string where there is no variable.
      const std::string value = e.variable ? to_text(read(*e.variable)) : std::string();
      e.shown.assign(static_cast<size_t>(rep->count()), e.picture ? format(value, *e.picture) : value);
    }
    if (f.kind() == FieldKind::Menu) {
      const int items = f.word(sl::kMenuItemCount);
      // Ends at the stated count or at the first record that is not an item, whichever comes
      // first: a count of 3 with two items before an entry collects two.
      for (size_t j = i + 1; j < s.field_count() && e.menu_items.size() < static_cast<size_t>(items); ++j) {
        const FieldKind k = s.field(j).kind();
        if (k != FieldKind::Item && k != FieldKind::PicItem) break;
        e.menu_items.push_back(j);
      }
    }
    rec.fields.push_back(std::move(e));
  }
}

// Step 8: the resolved colours of every record but the repeats.
void resolve_colours(ScreenRecord& rec, ColourMap& map) {
  const Screen& s = rec.screen;
  for (size_t i = 0; i < s.field_count(); ++i) {
    FieldRecord f = s.field(i);
    if (f.kind() == FieldKind::Repeat) continue;
    uint8_t base = f.colour();
    if (f.has(sl::kFromMap)) {
      // The cell of the first instance decides the colour for all instances; a position off the
      // screen gives 0x07.
      const WindowPosition at = instance_cell(rec, f, 1);
      base = map.get(at.row, at.column);
    }
    const uint8_t resolved = resolve_field_colour(base, f.flags());
    f.set_resolved_colour(resolved);
    if (f.has_select_colour())
      f.set_byte(sl::kResolvedSelect, resolve_select_colour(resolved, f.byte(sl::kSelectColour), f.flags()));
  }
}

// Step 9: constant texts and the colours of the fields. Values are not shown.
void draw_fields(ScreenRecord& rec) {
  const Screen& s = rec.screen;
  for (size_t i = 0; i < s.field_count(); ++i) {
    const FieldRecord f = s.field(i);
    const FieldKind kind = f.kind();
    const uint8_t colour = f.resolved_colour();
    const int count = instance_count(s, f);
    std::string text;
    int width = 0, rows = 1;
    switch (kind) {
      case FieldKind::String:
      case FieldKind::Item:
      case FieldKind::PicString:
      case FieldKind::PicItem:
        // A record without constant text only gets the width of its value coloured.
        if (f.has(sl::kWithText)) text = record_text(f, s.items());
        else width = field_value_width(rec, i);
        break;
      case FieldKind::Entry:
      case FieldKind::Menu:
        width = field_value_width(rec, i);
        break;
      case FieldKind::TextBox:
        width = f.byte(sl::kBoxColumns);
        rows = f.byte(sl::kBoxRows);
        break;
      default:
        continue;
    }
    for (int k = 1; k <= count; ++k) {
      const WindowPosition at = instance_cell(rec, f, k);
      if (!text.empty()) {
        write_cells({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, at.row, at.column,
                    static_cast<int>(text.size()), colour, write_mode::kTransparent);
        continue;
      }
      // An empty text reads as 0s, so the cells keep their characters and only take the colour.
      for (int r = 0; r < rows; ++r) write_cells({}, at.row + r, at.column, width, colour);
    }
  }
}

bool hooks_installed = false;

}  // namespace

ScreenRecord::~ScreenRecord() { platform::conventional_memory().release(counted); }

// Pops the records directly instead of through close_current_screen, so nothing they covered is
// put back on the display.
void WindowState::reset() {
  while (!stack.empty()) stack.pop_back();
  default_colour = 0x07;
  hue = 0;
  hue_active = false;
  border_set = false;
  area = Area{1, 1, 0, 0};
}

WindowState& window_state() {
  static WindowState state;
  return state;
}

ScreenRecord* current_screen() {
  auto& stack = window_state().stack;
  return stack.empty() ? nullptr : stack.back().get();
}

// Compares the address of the screen data, not its content.
bool is_current(const ScreenData* screen) {
  const ScreenRecord* rec = current_screen();
  return rec && screen && rec->screen.data() == screen;
}

// Places a window of h rows and wd columns next to a reference at row r, column c, w columns wide.
// It goes below if it fits: r 10, h 5 gives row 11. Otherwise it goes above: r 22, h 5 gives row
// 17, ending at 21. With room for neither it is centred: r 10, h 20 gives row 3.
WindowPosition place_window(int r, int c, int w, int h, int wd) {
  WindowPosition p{};
  if (kScreenRows - r >= h) p.row = r + 1;
  else if (r - 1 < h) p.row = (kScreenRows - h) / 2 + 1;
  else p.row = r - h;
  c = std::clamp(c, 1, kScreenColumns);
  // To the right if it fits: c 10, w 20, wd 30 gives column 30. Otherwise it ends at column c: c
  // 60, w 10, wd 30 gives 31. If c is less than wd it is centred: c 20, w 40, wd 50 gives 16.
  if (kScreenColumns + 1 - c - w < wd) p.column = c < wd ? (kScreenColumns - wd) / 2 + 1 : c - wd + 1;
  else p.column = c + w;
  return p;
}

uint8_t resolve_screen_colour(uint8_t base, uint16_t header_flags) {
  uint8_t c = base;
  if (header_flags & sl::kHeaderBlink) c |= 0x80;
  if (header_flags & sl::kHeaderBright) c |= 0x08;
  if (header_flags & sl::kHeaderReverse) c = reverse_colour(c);
  const WindowState& w = window_state();
  // The hue replaces the colour after the header flags, so these have no effect while it is
  // active. Fields do the reverse: the hue is their base and their flags still apply, so hue 0x17
  // with kBright becomes 0x1F.
  if (w.hue_active) c = w.hue;
  return map_colour(c);
}

uint8_t resolve_field_colour(uint8_t base, uint16_t field_flags) {
  const WindowState& w = window_state();
  uint8_t c = w.hue_active ? w.hue : base;
  if (field_flags & sl::kBlink) c |= 0x80;
  if (field_flags & sl::kBright) c |= 0x08;
  if (field_flags & sl::kReverse) c = reverse_colour(c);
  return map_colour(c);
}

uint8_t resolve_select_colour(uint8_t resolved, uint8_t select, uint16_t field_flags) {
  const bool derived = field_flags & sl::kSelectDerived;
  const uint8_t from_resolved = static_cast<uint8_t>(reverse_colour(resolved) & ~0x08);
  uint8_t c = derived ? from_resolved : select;
  const WindowState& w = window_state();
  if (w.hue_active) c = reverse_colour(w.hue);
  c = map_colour(c);
  // If the mapping turns a derived colour into the field's own, the unmapped reverse is used. A
  // select colour that was given stays even when it equals the field's.
  if (derived && c == resolved) c = from_resolved;
  return c;
}

uint8_t display_colour() {
  const WindowState& w = window_state();
  return w.hue_active ? map_colour(w.hue) : w.default_colour;
}

// The first hook reports the stack height, the second closes screens down to a given height: with
// mark 1 and three screens open, the top two are closed, newest first.
void install_screen_call_hooks() {
  hooks_installed = true;
  set_call_hooks(CallHooks{
      [] { return window_state().stack.size(); },
      [](size_t mark) {
        while (window_state().stack.size() > mark) close_current_screen();
      },
  });
}

void open_screen(const Screen& screen) {
  if (!hooks_installed) install_screen_call_hooks();
  if (!screen.valid()) return;
  WindowState& w = window_state();
  const uint16_t flags = screen.flags();
  const bool no_clear = flags & sl::kNoClear;

  // 1. The snapshot.
  std::optional<SaveBlock> snapshot;
  // Must come before anything is drawn: paints that keep what is under them and the colour map
  // read it later.
  if (flags & (sl::kNoClear | sl::kSnapshot)) {
    snapshot = save_region(1, 1, kScreenRows, kScreenColumns);
    if (!snapshot) insufficient_memory();
  }

  // 2. The reference position, or every window closed for a full screen.
  const bool full = screen.height() == 0;
  const Area reference = w.area;
  // Stops at the first record without a save area, so a full screen further down stays on the
  // stack while the windows above it are closed.
  if (full)
    while (current_screen() && current_screen()->save) close_current_screen();

  // 3. The new screen record and its colour.
  auto owned = std::make_unique<ScreenRecord>();
  ScreenRecord& rec = *owned;
  rec.screen = screen;
  size_t accepts = 0;
  for (size_t i = 0; i < screen.field_count(); ++i) accepts += screen.field(i).is_accept();
  // Three accept fields count as 64 + 32 * 3 = 160 bytes.
  const size_t counted = kRecordBytes + kEntryBytes * accepts;
  if (!platform::conventional_memory().reserve(counted)) insufficient_memory();
  // Set only after the reservation succeeded, because the record's destructor releases this
  // amount.
  rec.counted = counted;
  rec.colour = resolve_screen_colour(flags & sl::kUseDefaultColour ? w.default_colour : screen.colour(), flags);
  // A later screen with kUseDefaultColour inherits this colour; closing the later one sets it back
  // to the colour of the screen beneath.
  w.default_colour = rec.colour;
  rec.border = screen.border();
  rec.help_topic = clip(item_text(screen.help_item(), screen.items()));
  w.stack.push_back(std::move(owned));

  // 4. The border.
  if (!w.border_set && rec.border != 0xFF) set_border(translated_border(rec.border));

  // 5. The screen or the window, with its save-under area.
  if (full) {
    if (!no_clear) clear_window(rec.colour);
  } else {
    const int h = std::min(screen.height(), kScreenRows);
    const int wd = screen.width() == 0 ? kScreenColumns : std::min(screen.width(), kScreenColumns);
    int r = reference.row, c = reference.column, wref = reference.columns;
    // A given row is lowered by one because place_window starts below its reference: row 5 becomes
    // r 4 and lands on 5 again if the height fits. Either item also zeroes the reference width, so
    // the window starts at the column itself, not to the right of the reference.
    if (const auto row = item_number(screen.row_item(), screen.items())) {
      r = *row - 1;
      wref = 0;
    }
    if (const auto column = item_number(screen.column_item(), screen.items())) {
      c = *column;
      wref = 0;
    }
    const WindowPosition at = place_window(r, c, wref, h, wd);
    rec.origin_row = at.row;
    rec.origin_column = at.column;
    rec.height = h;
    rec.width = wd;
    // Has to precede the clearing, or closing would put back blanks.
    rec.save = save_region(at.row, at.column, h, wd);
    if (!rec.save) insufficient_memory();
    if (!no_clear) clear_window(rec.colour, at.row, at.column, at.row + h - 1, at.column + wd - 1);
  }

  // 6. The colour map.
  ColourMap map;
  map.fill(rec.colour);
  if (no_clear) {
    // With the default colour the map follows what is already on the screen; otherwise the
    // window's cells take the screen's colour and keep their characters.
    if (flags & sl::kUseDefaultColour) {
      for (int row = 1; row <= kScreenRows; ++row)
        for (int column = 1; column <= kScreenColumns; ++column)
          map.set(row, column, snapshot_cell(snapshot, row, column).attr);
    } else {
      for (int row = rec.origin_row; row < rec.origin_row + rec.height; ++row)
        write_cells({}, row, rec.origin_column, rec.width, rec.colour);
    }
  }

  // 7. First pass: paints, field entries, menu items.
  for (size_t i = 0; i < screen.field_count(); ++i) {
    const FieldRecord f = screen.field(i);
    if (f.kind() == FieldKind::Paint) draw_paint(rec, f, snapshot, map);
  }
  make_field_entries(rec);

  // 8. Second pass: colours. 9. Third pass: drawing.
  resolve_colours(rec, map);
  draw_fields(rec);

  // 10. Field 1 is current; no key yet.
  rec.current_position = 0;
  // Set even when the screen has no accept field.
  rec.current_field = 1;
  rec.last_completed = 0;
  video_state().last_key = 0;

  // 11. A procedure that opens a screen and then works (an export writing its file) shows it
  // before the work goes on, not only at the next wait for a key.
  platform::console().screen_opened();
}

// Closes only the top screen; one further down the stack is left open.
void close_screen(const Screen& screen) {
  const ScreenRecord* rec = current_screen();
  if (rec && screen.valid() && rec->screen.data() == screen.data()) close_current_screen();
}

void close_current_screen() {
  WindowState& w = window_state();
  if (w.stack.empty()) return;
  // Taken off the stack before the restore, so current_screen() below already means the screen
  // beneath, while the record still owns the save area.
  std::unique_ptr<ScreenRecord> rec = std::move(w.stack.back());
  w.stack.pop_back();
  const bool had_save = rec->save.has_value();
  if (had_save) restore_region(*rec->save);
  rec.reset();
  if (ScreenRecord* below = current_screen()) {
    if (!w.border_set && below->border != 0xFF) set_border(translated_border(below->border));
    w.default_colour = w.hue_active ? map_colour(w.hue) : below->colour;
  } else if (!had_save) {
    // The last screen had no save area, so there is nothing to put back and the display is
    // blanked.
    clear_window(w.default_colour);
  }
}

}  // namespace vd
