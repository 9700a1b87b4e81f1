/*
 * Turns the records of a screen structure into positions, sizes and colours on the screen, and
 * moves text between fields and cells. A position is built in steps: repeat_of() finds the repeat
 * a field belongs to, instance_position() offsets the field inside the window, and instance_cell()
 * adds the window's origin. write_field_text() and read_field_text() rest on these, with
 * current_instance() choosing the repetition. ScreenField offers the same access through a handle,
 * which reads and writes only while its screen is the current one.
 */
#include "runtime/screen/screen_field.h"

#include <algorithm>

#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;
using sl::FieldKind;

// A field names its repeat through an item whose entry holds the record's byte offset. The offset
// has to match a record start exactly and that record has to be a repeat; otherwise the field
// counts as not repeated.
std::optional<RepeatInfo> repeat_of(const Screen& screen, const FieldRecord& f) {
  const ItemRef ref = f.repeat();
  const ItemEntry* e = resolve_item(ref, screen.items());
  if (!e || e->kind != ItemKind::Record) return std::nullopt;
  const auto& offsets = screen.data()->offsets;
  // The binary search relies on the offsets being in ascending order.
  const auto it = std::lower_bound(offsets.begin(), offsets.end(), e->record_offset);
  if (it == offsets.end() || *it != e->record_offset) return std::nullopt;
  const size_t index = static_cast<size_t>(it - offsets.begin());
  const FieldRecord r = screen.field(index);
  if (r.kind() != FieldKind::Repeat) return std::nullopt;
  RepeatInfo info;
  info.record = index;
  // A stored count of 0 is raised to 1, which also keeps instance_position() from dividing by
  // zero.
  info.count_down = std::max<int>(1, r.byte(sl::kCountDown));
  info.count_across = std::max<int>(1, r.byte(sl::kCountAcross));
  info.row_step = r.byte(sl::kRowStep);
  info.column_step = r.byte(sl::kColumnStep);
  info.index = item_place(r.ref(sl::kIndexItem), screen.items());
  return info;
}

int instance_count(const Screen& screen, const FieldRecord& f) {
  const auto rep = repeat_of(screen, f);
  return rep ? rep->count() : 1;
}

WindowPosition instance_position(const Screen& screen, const FieldRecord& f, int k) {
  const auto rep = repeat_of(screen, f);
  if (!rep || k < 1) return {f.row(), f.column()};
  // Instances run down first, then across. With 3 down, row step 1 and column step 20, instance 5
  // has k - 1 = 4, so it lies 4 % 3 = 1 row down and 4 / 3 = 1 step, 20 columns, to the right.
  return {f.row() + rep->row_step * ((k - 1) % rep->count_down),
          f.column() + rep->column_step * ((k - 1) / rep->count_down)};
}

WindowPosition instance_cell(const ScreenRecord& record, const FieldRecord& f, int k) {
  const WindowPosition p = instance_position(record.screen, f, k);
  // Origin and field position both count from 1, so one is taken off: row 2 in a window at row 4
  // is screen row 5.
  return {record.origin_row + p.row - 1, record.origin_column + p.column - 1};
}

// An accept field carries its instance in its entry. Other fields follow the repeat's index
// variable, clamped to the existing instances, or stay at 1 when there is none.
int current_instance(const ScreenRecord& record, size_t field_index) {
  for (const FieldEntry& e : record.fields)
    if (e.record == field_index) return e.instance;
  const FieldRecord f = record.screen.field(field_index);
  const auto rep = repeat_of(record.screen, f);
  if (!rep || !rep->index) return 1;
  return std::clamp<int>(to_long(read(*rep->index)), 1, rep->count());
}

namespace {

// The picture reference sits at a different place in the record depending on the kind, so the kind
// must be checked before reading it.
const Picture* picture_of(const Screen& screen, const FieldRecord& f) {
  switch (f.kind()) {
    case FieldKind::PicString: return item_picture(f.ref(sl::kPicStringPicture), screen.items());
    case FieldKind::PicItem: return item_picture(f.ref(sl::kPicItemPicture), screen.items());
    case FieldKind::Entry:
    case FieldKind::Menu:
    case FieldKind::Point:
    case FieldKind::TextBox: return item_picture(f.ref(sl::kPicture), screen.items());
    default: return nullptr;
  }
}

}  // namespace

int field_value_width(const ScreenRecord& record, size_t field_index) {
  const Screen& s = record.screen;
  const FieldRecord f = s.field(field_index);
  switch (f.kind()) {
    case FieldKind::String: return f.byte(sl::kStringLength);
    case FieldKind::Item:
      return f.has(sl::kWithText) ? static_cast<int>(record_text(f, s.items()).size()) : f.byte(sl::kItemTextLength);
    case FieldKind::PicString:
    case FieldKind::PicItem: {
      const Picture* p = picture_of(s, f);
      return p ? p->width() : 0;
    }
    case FieldKind::Entry:
    case FieldKind::Menu: {
      const Picture* p = picture_of(s, f);
      if (!p) return 0;
      int width = p->width();
      if (f.kind() == FieldKind::Entry && p->picture_class() == PictureClass::String) {
        const Place* var = item_place(f.ref(sl::kVariable), s.items());
        // A string entry is no wider than its variable: a 30-character picture over a 20-character
        // variable gives 20. Menus keep the full picture width.
        if (var && var->shape().length < width) width = var->shape().length;
      }
      return width;
    }
    case FieldKind::Point: return f.byte(sl::kBarWidth);
    case FieldKind::TextBox: return f.byte(sl::kBoxColumns);
    // A pause holds its prompt text in the slot where other accept fields refer to their variable.
    case FieldKind::Pause: return static_cast<int>(item_text(f.ref(sl::kVariable), s.items()).size());
    case FieldKind::Paint: return f.byte(sl::kPaintColumns);
    case FieldKind::Repeat: return 0;
  }
  return 0;
}

int field_value_height(const ScreenRecord& record, size_t field_index) {
  const FieldRecord f = record.screen.field(field_index);
  switch (f.kind()) {
    case FieldKind::Entry:
    // Height 0 marks an entry or menu without a picture; its width is 0 as well.
    case FieldKind::Menu: return picture_of(record.screen, f) ? 1 : 0;
    case FieldKind::Point: return f.byte(sl::kBarHeight);
    case FieldKind::TextBox: return f.byte(sl::kBoxRows);
    case FieldKind::Paint: return f.byte(sl::kPaintRows);
    default: return 1;
  }
}

uint8_t field_write_colour(const FieldRecord& f) {
  const WindowState& w = window_state();
  return w.hue_active ? w.hue : f.resolved_colour();
}

// Fills the whole field, so remains of a longer earlier text disappear. A text box is cut into
// slices of its width without regard to words: 23 characters in a box 10 wide give rows of 10, 10
// and 3 plus 7 blanks, and further rows are blank.
void write_field_text(ScreenRecord& record, size_t field_index, std::string_view text) {
  const FieldRecord f = record.screen.field(field_index);
  const int width = field_value_width(record, field_index);
  const int rows = f.kind() == FieldKind::TextBox ? f.byte(sl::kBoxRows) : 1;
  if (width <= 0 || rows <= 0) return;
  text = text.substr(0, kMaxText);
  const WindowPosition at = instance_cell(record, f, current_instance(record, field_index));
  const uint8_t colour = field_write_colour(f);
  for (int r = 0; r < rows; ++r) {
    const size_t from = static_cast<size_t>(r) * static_cast<size_t>(width);
    // The test comes before substr(), which throws when the start lies past the end of the text.
    std::string line(from < text.size() ? text.substr(from, static_cast<size_t>(width)) : std::string_view{});
    line.resize(static_cast<size_t>(width), ' ');
    write_text(line, at.row + r, at.column, colour);
  }
}

// Joins the rows without separators, matching the slicing in write_field_text(); the padding
// blanks are part of the result.
std::string read_field_text(const ScreenRecord& record, size_t field_index) {
  const FieldRecord f = record.screen.field(field_index);
  const int width = field_value_width(record, field_index);
  const int rows = f.kind() == FieldKind::TextBox ? f.byte(sl::kBoxRows) : 1;
  if (width <= 0) return {};
  const WindowPosition at = instance_cell(record, f, current_instance(record, field_index));
  std::string text;
  for (int r = 0; r < rows; ++r) text += read_characters(at.row + r, at.column, width);
  return text;
}

// ---- The screen value handle -------------------------------------------------------------------

void ScreenField::bind(std::shared_ptr<ScreenData> screen, size_t field_index) {
  // The handle shares ownership, so the structure stays alive as long as the handle is bound to
  // it.
  screen_ = std::move(screen);
  field_ = field_index;
}

// Gives the handle a shape derived from the record. An unbound handle, or an index past the last
// record, yields a string of length 0, while a picture that is not a string one passes its own
// shape on.
Place ScreenField::place() {
  if (!screen_ || field_ >= screen_->offsets.size()) return Place::screen_field(Shape::string(0), this);
  const FieldRecord f(screen_->bytes.data(), screen_->offsets[field_]);
  const Picture* pic = nullptr;
  int width = 0, rows = 1;
  switch (f.kind()) {
    case FieldKind::String: width = f.byte(sl::kStringLength); break;
    case FieldKind::PicString: pic = item_picture(f.ref(sl::kPicStringPicture), screen_->items); break;
    case FieldKind::Entry:
    case FieldKind::Menu: pic = item_picture(f.ref(sl::kPicture), screen_->items); break;
    case FieldKind::TextBox:
      width = f.byte(sl::kBoxColumns);
      rows = f.byte(sl::kBoxRows);
      break;
    case FieldKind::Point: width = f.byte(sl::kBarWidth); break;
    default: break;
  }
  if (pic && pic->picture_class() != PictureClass::String) return Place::screen_field(Shape::pictured(*pic), this);
  if (pic) width = pic->width();
  // Strings are capped at 255: a text box of 5 rows by 60 columns would need 300.
  return Place::screen_field(Shape::string(std::min(width * rows, 255)), this);
}

bool ScreenField::owner_is_current() const { return screen_ && is_current(screen_.get()); }

// Returns empty text unless the handle's screen is current, because field_ indexes the records of
// that screen alone. show_text() does nothing in the same case.
std::string ScreenField::shown_text() const {
  ScreenRecord* record = current_screen();
  if (!record || !owner_is_current()) return {};
  return read_field_text(*record, field_);
}

void ScreenField::show_text(std::string_view text) {
  ScreenRecord* record = current_screen();
  if (!record || !owner_is_current()) return;
  write_field_text(*record, field_, text);
}

}  // namespace vd
