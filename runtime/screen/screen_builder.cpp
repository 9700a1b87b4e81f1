/*
 * Builds the byte image of a screen: a header, then one record after another, with variables,
 * pictures and most texts held as references into an item table. The calls work in sequence,
 * because an open repeat, an open menu and the running count of accept fields decide what the next
 * record receives. Each record starts in begin_record(), and the field methods then fill in their
 * own part. Some numbers are known only later, so end_repeat() and build() go back and write them
 * into records already laid down. build() also ties the bound ScreenField objects to the finished
 * screen.
 */
#include "runtime/screen/screen_builder.h"

#include <algorithm>

#include "runtime/core/bytes.h"

namespace vd::scr {

namespace sl = screen_layout;
using sl::FieldKind;

// ---- Options ------------------------------------------------------------------------------------

Options operator|(Options a, const Options& b) {
  // Flags add up, while for the other options the right-hand side wins where it is set:
  // colour(0x1F) | colour(0x70) keeps 0x70, and an option set only on the left survives.
  a.flags = static_cast<uint16_t>(a.flags | b.flags);
  if (b.colour) a.colour = b.colour;
  if (b.select) a.select = b.select;
  if (b.help) a.help = b.help;
  if (b.message) a.message = b.message;
  if (b.escape) a.escape = b.escape;
  if (b.hot_key) a.hot_key = b.hot_key;
  return a;
}

// The makers below each set one option and leave the rest unset, so joining them with | changes
// nothing else.
Options colour(uint8_t c) {
  Options o;
  o.colour = c;
  return o;
}
Options select_colour(uint8_t c) {
  Options o;
  o.select = c;
  return o;
}
Options help(std::string_view topic) {
  Options o;
  o.help = std::string(topic);
  return o;
}
Options escape_to(int field_number) {
  Options o;
  o.escape = field_number;
  return o;
}
Options message(std::string_view text) {
  Options o;
  o.message = std::string(text);
  return o;
}
Options hot_key(uint16_t key_code) {
  Options o;
  o.hot_key = key_code;
  return o;
}

// ---- Text images --------------------------------------------------------------------------------

TextImage box(int rows, int columns, BoxStyle style) {
  struct Chars {
    char tl, tr, bl, br, h, v;
  };
  const Chars c = style == BoxStyle::Single   ? Chars{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'}
                  : style == BoxStyle::Double ? Chars{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'}
                                              : Chars{'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'};
  TextImage image;
  // Two corners need at least two columns; a smaller box comes back as an image without rows.
  if (rows < 1 || columns < 2) return image;
  const auto inner = static_cast<size_t>(columns - 2);
  image.rows.push_back(c.tl + std::string(inner, c.h) + c.tr);
  // The inside is filled with '\0', not blanks. box(3, 5, ...) gives a top line, one middle row
  // with three such cells, and a bottom line; with one row only the top line is made.
  for (int r = 1; r < rows - 1; ++r) image.rows.push_back(c.v + std::string(inner, '\0') + c.v);
  if (rows > 1) image.rows.push_back(c.bl + std::string(inner, c.h) + c.br);
  return image;
}

TextImage fill(int rows, int columns, char c) {
  TextImage image;
  // Negative sizes count as 0, so the result may have no rows, or rows without characters.
  for (int r = 0; r < rows; ++r) image.rows.emplace_back(static_cast<size_t>(std::max(columns, 0)), c);
  return image;
}

std::string line(int n, char c) { return std::string(static_cast<size_t>(std::max(n, 0)), c); }

// ---- The window ---------------------------------------------------------------------------------

WindowSpec& WindowSpec::at(int row, int column) {
  // A position is either constant or variable. Without the reset an earlier variable would still
  // win, since the ScreenBuilder constructor looks at variables after constants.
  row_.reset();
  column_.reset();
  const_row_ = row;
  const_column_ = column;
  return *this;
}

WindowSpec& WindowSpec::at(Var row, Var column) {
  const_row_.reset();
  const_column_.reset();
  row_ = std::move(row);
  column_ = std::move(column);
  return *this;
}

WindowSpec& WindowSpec::colour(uint8_t c) {
  colour_ = c;
  // An explicit colour takes back default_colour(), so the later of the two calls decides the
  // flag.
  flags_ = static_cast<uint16_t>(flags_ & ~sl::kUseDefaultColour);
  return *this;
}
WindowSpec& WindowSpec::default_colour() {
  flags_ |= sl::kUseDefaultColour;
  return *this;
}
WindowSpec& WindowSpec::blink() {
  flags_ |= sl::kHeaderBlink;
  return *this;
}
WindowSpec& WindowSpec::bright() {
  flags_ |= sl::kHeaderBright;
  return *this;
}
WindowSpec& WindowSpec::reverse() {
  flags_ |= sl::kHeaderReverse;
  return *this;
}
WindowSpec& WindowSpec::no_clear() {
  flags_ |= sl::kNoClear;
  return *this;
}
WindowSpec& WindowSpec::border(uint8_t c) {
  // Keeps the low four bits only: 0x1E is stored as 0x0E.
  border_ = static_cast<uint8_t>(c & 0x0F);
  return *this;
}
WindowSpec& WindowSpec::help(std::string_view topic) {
  help_ = std::string(topic);
  return *this;
}

// ---- The builder --------------------------------------------------------------------------------

ScreenBuilder::ScreenBuilder(const WindowSpec& shape, ItemTable* items) : items_(items), colour_(shape.colour_) {
  // Without a table from the caller the builder makes its own, and build() hands the shared
  // pointer on to the screen. A caller's table is not owned here and must live at least as long as
  // the building goes on.
  if (!items_) {
    own_items_ = std::make_shared<ItemTable>();
    items_ = own_items_.get();
  }
  bytes_.assign(sl::kHeaderSize, 0);
  bytes_[sl::kKind] = sl::kScreenKind;
  put_u16(at(sl::kFlags), static_cast<uint16_t>(shape.flags_ | sl::kAlwaysSet));
  bytes_[sl::kColour] = shape.colour_;
  bytes_[sl::kHeight] = static_cast<uint8_t>(std::clamp(shape.rows_, 0, 25));
  // Full width is stored as 0: 100 columns are clamped to 80 and become 0, while 79 stays 79.
  bytes_[sl::kWidth] = static_cast<uint8_t>(std::clamp(shape.columns_, 0, 80) == 80 ? 0 : std::clamp(shape.columns_, 0, 80));
  // Both references stay empty when the window was given no position.
  ItemRef row, column;
  if (shape.const_row_) row = items_->add_constant(Value::of_short(static_cast<int16_t>(*shape.const_row_)));
  if (shape.const_column_) column = items_->add_constant(Value::of_short(static_cast<int16_t>(*shape.const_column_)));
  if (shape.row_) row = var_ref(*shape.row_);
  if (shape.column_) column = var_ref(*shape.column_);
  put_ref(sl::kRowItem, row);
  put_ref(sl::kColumnItem, column);
  put_ref(sl::kHelpItem, text_ref(shape.help_));
  bytes_[sl::kBorder] = shape.border_;
}

void ScreenBuilder::put_ref(size_t offset, ItemRef ref) { put_u16(at(offset), ref.value); }

void ScreenBuilder::put_text(size_t offset, std::string_view coded) {
  // The pool offset takes three bytes, the top one first and then the low 16 bits: 0x012345 is
  // split into 0x01 and 0x2345.
  const uint32_t pool = items_->add_pool_bytes(coded);
  bytes_[offset] = static_cast<uint8_t>(pool >> 16);
  put_u16(at(offset + 1), static_cast<uint16_t>(pool));
}

// A Var with a place is entered in the item table; otherwise the reference it already carries is
// passed on, which may be empty. pic_ref() does the same for pictures.
ItemRef ScreenBuilder::var_ref(const Var& v) { return v.place ? items_->add_variable(*v.place) : v.ref; }
ItemRef ScreenBuilder::pic_ref(const Pic& p) { return p.picture ? items_->add_picture(*p.picture) : p.ref; }
ItemRef ScreenBuilder::text_ref(const std::optional<std::string>& text) {
  return text ? items_->add_text(*text) : ItemRef{};
}

ItemRef ScreenBuilder::current_repeat() const { return repeat_ ? repeat_->ref : ItemRef{}; }

// Adds a zero-filled record, so whatever a caller leaves alone reads as 0. It returns an offset
// because the bytes may move when the next record makes them grow. The flags must be final here,
// as they help decide the record's size.
size_t ScreenBuilder::begin_record(FieldKind kind, uint16_t flags, const Options& o, int row, int column) {
  const size_t offset = bytes_.size();
  bytes_.resize(offset + sl::record_size(static_cast<uint8_t>(kind), flags), 0);
  bytes_[offset + sl::kFieldKind] = static_cast<uint8_t>(kind);
  put_u16(at(offset + sl::kFieldFlags), flags);
  bytes_[offset + sl::kFieldColour] = o.colour.value_or(colour_);
  bytes_[offset + sl::kRow] = static_cast<uint8_t>(std::clamp(row, 0, 255));
  bytes_[offset + sl::kColumn] = static_cast<uint8_t>(std::clamp(column, 0, 255));
  // The record names the repeat open at this moment, or none. A repeat record itself has no such
  // reference, since repeats do not nest.
  if (kind != FieldKind::Repeat) put_ref(offset + sl::kRepeatItem, current_repeat());
  offsets_.push_back(offset);
  // Anything but an item closes the menu: after menu(), item(), text(), item() the second item is
  // not counted in it.
  if (kind != FieldKind::Item && kind != FieldKind::PicItem) menu_.reset();
  return offset;
}

ScreenBuilder& ScreenBuilder::text(int row, int column, std::string_view text, Options o) {
  std::string coded = encode_text(text);
  uint16_t flags = static_cast<uint16_t>(o.flags | sl::kWithText);
  // The encoded form is used only when it is really shorter, and the flag records which form was
  // stored.
  if (coded.size() < text.size()) flags |= sl::kRunLength;
  else coded = std::string(text);
  // The length has one byte, so what goes beyond 255 stored bytes is cut off.
  coded.resize(std::min<size_t>(coded.size(), 255));
  const size_t f = begin_record(FieldKind::String, flags, o, row, column);
  bytes_[f + sl::kStringLength] = static_cast<uint8_t>(coded.size());
  put_text(f + sl::kStringText, coded);
  return *this;
}

ScreenBuilder& ScreenBuilder::text(int row, int column, const TextImage& image, Options o) {
  // Each row of the image becomes a record of its own: three rows placed at row 2 fill rows 2, 3
  // and 4, and a bind() after them gets the last.
  for (size_t r = 0; r < image.rows.size(); ++r) text(row + static_cast<int>(r), column, image.rows[r], o);
  return *this;
}

ScreenBuilder& ScreenBuilder::display(int row, int column, int length, Options o) {
  // There is no text to store, so the flag is cleared whatever the options say; record_size()
  // depends on it.
  const size_t f = begin_record(FieldKind::String, static_cast<uint16_t>(o.flags & ~sl::kWithText), o, row, column);
  bytes_[f + sl::kStringLength] = static_cast<uint8_t>(std::clamp(length, 0, 255));
  return *this;
}

ScreenBuilder& ScreenBuilder::display(int row, int column, Pic picture, Options o) {
  const ItemRef p = pic_ref(picture);
  const size_t f = begin_record(FieldKind::PicString, o.flags, o, row, column);
  put_ref(f + sl::kPicStringPicture, p);
  return *this;
}

ScreenBuilder& ScreenBuilder::paint(int row, int column, int rows, int columns, uint8_t c, Options o) {
  // The colour argument overrides one given in the options.
  o.colour = c;
  const size_t f = begin_record(FieldKind::Paint, o.flags, o, row, column);
  bytes_[f + sl::kPaintRows] = static_cast<uint8_t>(std::clamp(rows, 0, 255));
  bytes_[f + sl::kPaintColumns] = static_cast<uint8_t>(std::clamp(columns, 0, 255));
  // The header flag tells that at least one paint of the screen keeps what is under it.
  if (o.flags & sl::kKeepUnder) put_u16(at(sl::kFlags), static_cast<uint16_t>(get_u16(at(sl::kFlags)) | sl::kSnapshot));
  return *this;
}

ScreenBuilder& ScreenBuilder::keep(int row, int column, int rows, int columns) {
  return paint(row, column, rows, columns, 0x00, sl::kFromMap | sl::kKeepUnder | sl::kSelectDerived);
}

void ScreenBuilder::accept_common(size_t f, const Options& o, ItemRef picture, ItemRef variable) {
  const uint8_t c = bytes_[f + sl::kFieldColour];
  // Without a select colour the field's own is reversed and bit 0x08 dropped, so a reversed 0x78
  // becomes 0x70.
  bytes_[f + sl::kSelectColour] = o.select.value_or(static_cast<uint8_t>(reverse_colour(c) & ~0x08));
  put_ref(f + sl::kHelp, text_ref(o.help));
  put_ref(f + sl::kPicture, picture);
  put_ref(f + sl::kEscape, o.escape ? items_->add_constant(Value::of_short(static_cast<int16_t>(*o.escape))) : ItemRef{});
  put_ref(f + sl::kVariable, variable);
  // Numbers the accept fields from 1. Repeats store their ranges in these numbers, so each accept
  // record must pass through here exactly once; items do not.
  ++accepts_;
}

ScreenBuilder& ScreenBuilder::entry(int row, int column, Options o) {
  const size_t f = begin_record(FieldKind::Entry, o.flags, o, row, column);
  accept_common(f, o, ItemRef{}, ItemRef{});
  return *this;
}

ScreenBuilder& ScreenBuilder::entry(int row, int column, Var variable, Pic picture, Options o) {
  const ItemRef v = var_ref(variable), p = pic_ref(picture);
  const size_t f = begin_record(FieldKind::Entry, o.flags, o, row, column);
  accept_common(f, o, p, v);
  return *this;
}

ScreenBuilder& ScreenBuilder::menu(int row, int column, Var variable, Pic picture, Options o) {
  const ItemRef v = var_ref(variable), p = pic_ref(picture);
  const size_t f = begin_record(FieldKind::Menu, o.flags, o, row, column);
  accept_common(f, o, p, v);
  // Must follow begin_record(), which closes any open menu, this one included.
  menu_ = f;
  return *this;
}

ScreenBuilder& ScreenBuilder::item(int row, int column, std::string_view text, Options o) {
  const std::optional<size_t> menu = menu_;
  std::string coded = encode_text(text);
  uint16_t flags = static_cast<uint16_t>(o.flags | sl::kWithText);
  if (coded.size() < text.size()) flags |= sl::kRunLength;
  else coded = std::string(text);
  coded.resize(std::min<size_t>(coded.size(), 255));
  const ItemRef help = text_ref(o.help), msg = text_ref(o.message);
  const ItemRef key = o.hot_key ? items_->add_constant(Value::of_short(static_cast<int16_t>(*o.hot_key))) : ItemRef{};
  const size_t f = begin_record(FieldKind::Item, flags, o, row, column);
  const uint8_t c = bytes_[f + sl::kFieldColour];
  bytes_[f + sl::kSelectColour] = o.select.value_or(static_cast<uint8_t>(reverse_colour(c) & ~0x08));
  put_ref(f + sl::kHelp, help);
  put_ref(f + sl::kItemReserved, ItemRef{});
  put_ref(f + sl::kItemMessage, msg);
  put_ref(f + sl::kItemHotKey, key);
  bytes_[f + sl::kItemTextLength] = static_cast<uint8_t>(coded.size());
  put_text(f + sl::kItemText, coded);
  if (menu) {
    // The count sits in the menu's record, already written, and grows with each item. An item with
    // no menu open is stored but counted nowhere.
    put_u16(at(*menu + sl::kMenuItemCount), static_cast<uint16_t>(get_u16(at(*menu + sl::kMenuItemCount)) + 1));
    menu_ = menu;
  }
  return *this;
}

ScreenBuilder& ScreenBuilder::item(int row, int column, Pic picture, Options o) {
  const std::optional<size_t> menu = menu_;
  const ItemRef p = pic_ref(picture), help = text_ref(o.help), msg = text_ref(o.message);
  const ItemRef key = o.hot_key ? items_->add_constant(Value::of_short(static_cast<int16_t>(*o.hot_key))) : ItemRef{};
  const size_t f = begin_record(FieldKind::PicItem, static_cast<uint16_t>(o.flags & ~sl::kWithText), o, row, column);
  const uint8_t c = bytes_[f + sl::kFieldColour];
  bytes_[f + sl::kSelectColour] = o.select.value_or(static_cast<uint8_t>(reverse_colour(c) & ~0x08));
  put_ref(f + sl::kHelp, help);
  put_ref(f + sl::kPicItemPicture, p);
  put_ref(f + sl::kItemMessage, msg);
  put_ref(f + sl::kItemHotKey, key);
  if (menu) {
    put_u16(at(*menu + sl::kMenuItemCount), static_cast<uint16_t>(get_u16(at(*menu + sl::kMenuItemCount)) + 1));
    menu_ = menu;
  }
  return *this;
}

ScreenBuilder& ScreenBuilder::pause(int row, int column, std::string_view prompt, Options o) {
  const ItemRef text = items_->add_text(prompt);
  const size_t f = begin_record(FieldKind::Pause, o.flags, o, row, column);
  // The prompt goes into the slot that holds the variable in other accept fields.
  accept_common(f, o, ItemRef{}, text);
  return *this;
}

ScreenBuilder& ScreenBuilder::point(int row, int column, int rows, int columns, Options o) {
  const size_t f = begin_record(FieldKind::Point, o.flags, o, row, column);
  // The bar's variable is the index of the repeat around it, so repeat() has to come first;
  // outside a repeat the slot stays empty.
  accept_common(f, o, ItemRef{}, repeat_ ? repeat_->index : ItemRef{});
  bytes_[f + sl::kBarHeight] = static_cast<uint8_t>(std::clamp(rows, 0, 255));
  bytes_[f + sl::kBarWidth] = static_cast<uint8_t>(std::clamp(columns, 0, 255));
  return *this;
}

ScreenBuilder& ScreenBuilder::text_box(int row, int column, int rows, int columns, Var variable, Options o) {
  const ItemRef v = var_ref(variable);
  const size_t f = begin_record(FieldKind::TextBox, o.flags, o, row, column);
  accept_common(f, o, ItemRef{}, v);
  bytes_[f + sl::kBoxRows] = static_cast<uint8_t>(std::clamp(rows, 0, 255));
  bytes_[f + sl::kBoxColumns] = static_cast<uint8_t>(std::clamp(columns, 0, 255));
  return *this;
}

ScreenBuilder& ScreenBuilder::repeat(int count_down, int count_across, int row_step, int column_step) {
  return repeat(count_down, count_across, row_step, column_step, Var(ItemRef{}));
}

ScreenBuilder& ScreenBuilder::repeat(int count_down, int count_across, int row_step, int column_step, Var index) {
  // Opening a repeat ends the one before it. A count of 0 or less is raised to 1 below, so a
  // repeat has at least one instance.
  if (repeat_) end_repeat();
  const ItemRef index_ref = var_ref(index);
  const size_t f = begin_record(FieldKind::Repeat, 0, Options{}, 0, 0);
  bytes_[f + sl::kCountDown] = static_cast<uint8_t>(std::clamp(count_down, 1, 255));
  bytes_[f + sl::kCountAcross] = static_cast<uint8_t>(std::clamp(count_across, 1, 255));
  bytes_[f + sl::kRowStep] = static_cast<uint8_t>(std::clamp(row_step, 0, 255));
  bytes_[f + sl::kColumnStep] = static_cast<uint8_t>(std::clamp(column_step, 0, 255));
  put_ref(f + sl::kIndexItem, index_ref);
  // Remembers how many accept fields came before, from which end_repeat() works out which ones lie
  // inside.
  repeat_ = OpenRepeat{f, items_->add_record(f), accepts_, index_ref};
  return *this;
}

ScreenBuilder& ScreenBuilder::end_repeat() {
  if (!repeat_) return *this;
  const size_t f = repeat_->offset;
  // With two accept fields before and three inside, first and last become 3 and 5. With none
  // inside, both stay 0.
  if (accepts_ > repeat_->accepts_before) {
    put_u16(at(f + sl::kFirstInside), static_cast<uint16_t>(repeat_->accepts_before + 1));
    put_u16(at(f + sl::kLastInside), static_cast<uint16_t>(accepts_));
  }
  // Which field follows is not known yet, so the count at closing is kept for build().
  closed_repeats_.push_back({f, accepts_});
  repeat_.reset();
  menu_.reset();
  return *this;
}

ScreenBuilder& ScreenBuilder::bind(ScreenField& field) {
  // Notes the record added last, counted from 0 and with repeats included; before the first record
  // the call does nothing. The field must stay alive until build(), which writes to it.
  if (!offsets_.empty()) binds_.emplace_back(&field, offsets_.size() - 1);
  return *this;
}

Screen ScreenBuilder::build() {
  // A repeat left open is closed first, so that its range is filled in and it takes part in the
  // loop below.
  end_repeat();
  for (const ClosedRepeat& r : closed_repeats_)
    put_u16(at(r.offset + sl::kFirstAfter), static_cast<uint16_t>(accepts_ > r.last_inside ? r.last_inside + 1 : 0));
  put_u16(at(sl::kFieldCount), static_cast<uint16_t>(offsets_.size()));
  Screen screen(bytes_, items_, own_items_);
  // Binding comes last because the fields share the data of the finished screen.
  for (auto& [field, index] : binds_) field->bind(screen.shared(), index);
  return screen;
}

}  // namespace vd::scr
