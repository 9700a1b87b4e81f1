/*
 * Gives access to screen structures, which stay packed as bytes, and resolves what their records
 * refer to. The Screen constructor walks the records once and keeps their offsets; FieldRecord
 * then reads straight from the bytes at each call, so a changed byte shows in all copies of a
 * Screen that share the data. References go through resolve_item, which picks the program's table
 * or the owner's, and the item_ functions narrow the entry found to one use. Texts lie apart from
 * the records in a table's pool, from which record_text fetches and, where flagged, decodes them.
 */
#include "runtime/screen/screen_structure.h"

#include "runtime/core/bytes.h"

namespace vd {

namespace sl = screen_layout;

// ---- Item tables -------------------------------------------------------------------------------

ItemRef ItemTable::add(ItemEntry entry) {
  // The third item gets reference 2, or 0x8002 in the program's table. The index must fit in the
  // low 15 bits, and in the program's table 0x7FFF is taken as well, since with the top bit set it
  // makes kNone.
  const size_t index = items_.size();
  items_.push_back(std::move(entry));
  return ItemRef{static_cast<uint16_t>(index | (program_ ? ItemRef::kProgram : 0))};
}

ItemRef ItemTable::add_variable(const Place& place) {
  ItemEntry e;
  e.kind = ItemKind::Variable;
  e.place = place;
  return add(std::move(e));
}

ItemRef ItemTable::add_constant(const Value& value) {
  ItemEntry e;
  e.kind = ItemKind::Constant;
  e.constant = value;
  const ItemRef ref = add(std::move(e));
  // The place is made only now, from the entry in the deque: made earlier it would point into the
  // local entry, which is gone after the return. A deque does not move its elements when it grows
  // at the end, so the pointer stays good.
  ItemEntry& stored = items_.back();
  stored.place = Place::constant(stored.constant.shape(), stored.constant.data());
  return ref;
}

ItemRef ItemTable::add_picture(const Picture& picture) {
  ItemEntry e;
  e.kind = ItemKind::Picture;
  e.picture = picture;
  return add(std::move(e));
}

uint32_t ItemTable::add_pool_bytes(std::string_view bytes) {
  // The offset is the size before the append. Offsets stay good as the pool grows, but a view
  // taken from pool() earlier may dangle, because the string can move its bytes.
  const auto offset = static_cast<uint32_t>(pool_.size());
  pool_.append(bytes);
  return offset;
}

ItemRef ItemTable::add_text(std::string_view text) {
  ItemEntry e;
  e.kind = ItemKind::Text;
  e.text_offset = add_pool_bytes(text);
  e.text_length = static_cast<uint16_t>(text.size());
  return add(std::move(e));
}

ItemRef ItemTable::add_record(size_t offset) {
  ItemEntry e;
  e.kind = ItemKind::Record;
  e.record_offset = offset;
  return add(std::move(e));
}

const ItemEntry* ItemTable::find(ItemRef ref) const {
  // The program bit must match the table: 0x8002 asked of a procedure's table yields nullptr, not
  // that table's third item.
  if (ref.none() || ref.of_program() != program_) return nullptr;
  return ref.index() < items_.size() ? &items_[ref.index()] : nullptr;
}

std::string_view ItemTable::pool(uint32_t offset, size_t length) const {
  // substr throws for an offset past the end, so that case is answered here; a length that runs
  // past the end is cut by substr itself.
  if (offset >= pool_.size()) return {};
  return std::string_view(pool_).substr(offset, length);
}

ItemTable& program_items() {
  static ItemTable table(true);
  return table;
}

const ItemEntry* resolve_item(ItemRef ref, const ItemTable* owner) {
  if (ref.none()) return nullptr;
  if (ref.of_program()) return program_items().find(ref);
  return owner ? owner->find(ref) : nullptr;
}

namespace {
// Must choose the same table as resolve_item, because a text offset has meaning only in the pool
// of the table that holds the entry.
const ItemTable* table_of(ItemRef ref, const ItemTable* owner) {
  return ref.of_program() ? &program_items() : owner;
}
}  // namespace

std::string item_text(ItemRef ref, const ItemTable* owner) {
  const ItemEntry* e = resolve_item(ref, owner);
  if (!e) return {};
  switch (e->kind) {
    case ItemKind::Text:
      return std::string(table_of(ref, owner)->pool(e->text_offset, e->text_length));
    case ItemKind::Constant:
    case ItemKind::Variable:
      // A variable gives its value at the time of the call. A constant can be read the same way
      // because add_constant gave it a place.
      return to_text(read(e->place));
    default:
      return {};
  }
}

const Picture* item_picture(ItemRef ref, const ItemTable* owner) {
  const ItemEntry* e = resolve_item(ref, owner);
  return e && e->kind == ItemKind::Picture ? &e->picture : nullptr;
}

const Place* item_place(ItemRef ref, const ItemTable* owner) {
  const ItemEntry* e = resolve_item(ref, owner);
  return e && (e->kind == ItemKind::Variable || e->kind == ItemKind::Constant) ? &e->place : nullptr;
}

std::optional<int32_t> item_number(ItemRef ref, const ItemTable* owner) {
  const Place* p = item_place(ref, owner);
  if (!p) return std::nullopt;
  return to_long(read(*p));
}

// ---- The layout --------------------------------------------------------------------------------

namespace screen_layout {

bool is_accept_kind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Entry:
    case FieldKind::Menu:
    case FieldKind::Pause:
    case FieldKind::Point:
    case FieldKind::TextBox:
      return true;
    default:
      return false;
  }
}

// Works because each kind listed in record_size has a size above 0, whatever its flags.
bool is_known_kind(uint8_t kind) { return record_size(kind, 0) != 0; }

size_t record_size(uint8_t kind, uint16_t flags) {
  // Only items and plain strings grow with this flag, by the 3 bytes of a text offset: 20 to 23
  // and 10 to 13.
  const bool text = flags & kWithText;
  switch (static_cast<FieldKind>(kind)) {
    case FieldKind::Repeat: return kRepeatSize;
    case FieldKind::Item: return text ? kItemTextSize : kItemSize;
    case FieldKind::String: return text ? kStringTextSize : kStringSize;
    case FieldKind::PicString: return kPicStringSize;
    case FieldKind::Entry: return kEntrySize;
    case FieldKind::Menu: return kMenuSize;
    case FieldKind::Pause: return kPauseSize;
    case FieldKind::Point: return kPointSize;
    case FieldKind::Paint: return kPaintSize;
    case FieldKind::TextBox: return kTextBoxSize;
    case FieldKind::PicItem: return kPicItemSize;
  }
  // A byte that names no kind matches no case and ends here; the Screen constructor stops its walk
  // on this 0.
  return 0;
}

}  // namespace screen_layout

// ---- Run-length coding ---------------------------------------------------------------------------

std::string decode_text(std::string_view coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    const auto b = static_cast<uint8_t>(coded[i]);
    // The bytes FF 2A 05 give five asterisks. The step of 2 and the loop's own step pass over all
    // three bytes.
    if (b == 0xFF && i + 2 < coded.size()) {
      out.append(static_cast<uint8_t>(coded[i + 2]), coded[i + 1]);
      i += 2;
    } else if (b == 0xFF) {
      break;  // a code cut short: nothing more to decode
    } else {
      out.push_back(coded[i]);
    }
  }
  return out;
}

std::string encode_text(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // A run stops at 255, the most its count byte can hold: 300 equal letters become a code for
    // 255 and one for 45.
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i] && run < 255) ++run;
    // A code takes three bytes, so runs of up to three gain nothing from it. A 0xFF is coded even
    // when single, or decode_text would take it for the start of a code.
    if (run >= 4 || static_cast<uint8_t>(text[i]) == 0xFF) {
      out.push_back(static_cast<char>(0xFF));
      out.push_back(text[i]);
      out.push_back(static_cast<char>(run));
    } else {
      out.append(run, text[i]);
    }
    i += run;
  }
  return out;
}

// ---- Records ---------------------------------------------------------------------------------------

uint16_t FieldRecord::flags() const { return get_u16(p_ + sl::kFieldFlags); }
uint16_t FieldRecord::word(size_t at) const { return get_u16(p_ + at); }

ItemRef FieldRecord::repeat() const {
  // Without this test a repeat of 3 down and 2 across would read as a reference to item 0x0203.
  if (kind() == sl::FieldKind::Repeat) return ItemRef{};
  return ref(sl::kRepeatItem);
}

uint32_t FieldRecord::text_offset(size_t at) const {
  // The bytes 01 34 12 give 0x011234: the high byte comes first, although the two after it are
  // little-endian.
  return (static_cast<uint32_t>(p_[at]) << 16) | get_u16(p_ + at + 1);
}

// Tells whether byte 10 holds a resolved select colour. In other kinds that byte has another use,
// such as the column count of a paint record, and writing a colour there would damage the record.
bool FieldRecord::has_select_colour() const {
  using sl::FieldKind;
  switch (kind()) {
    case FieldKind::Item:
    case FieldKind::PicItem:
    case FieldKind::Entry:
    case FieldKind::Menu:
    case FieldKind::Pause:
    case FieldKind::Point:
    case FieldKind::TextBox:
      return true;
    default:
      return false;
  }
}

Screen::Screen(std::vector<uint8_t> bytes, const ItemTable* items, std::shared_ptr<ItemTable> own_items)
    : data_(std::make_shared<ScreenData>()) {
  data_->bytes = std::move(bytes);
  // The raw pointer is taken before own_items is moved away on the next line; afterwards
  // own_items.get() would yield nullptr.
  data_->items = items ? items : own_items.get();
  data_->own_items = std::move(own_items);
  auto& b = data_->bytes;
  if (b.size() < sl::kHeaderSize) b.resize(sl::kHeaderSize, 0);
  const uint16_t count = get_u16(b.data() + sl::kFieldCount);
  size_t at = sl::kHeaderSize;
  // The prefix must fit before its flags are read, and then the whole record. With a count of 3
  // and a third record cut short, two offsets are kept, so loops must go by field_count() and not
  // by the header's count.
  for (uint16_t i = 0; i < count && at + sl::kPrefixSize <= b.size(); ++i) {
    const size_t size = sl::record_size(b[at], get_u16(b.data() + at + sl::kFieldFlags));
    if (size == 0 || at + size > b.size()) break;
    data_->offsets.push_back(at);
    at += size;
  }
}

// The header accessors need a Screen with data; a default-built one has none, which valid() tells.
uint16_t Screen::flags() const { return get_u16(data_->bytes.data() + sl::kFlags); }
ItemRef Screen::row_item() const { return ItemRef{get_u16(data_->bytes.data() + sl::kRowItem)}; }
ItemRef Screen::column_item() const { return ItemRef{get_u16(data_->bytes.data() + sl::kColumnItem)}; }
ItemRef Screen::help_item() const { return ItemRef{get_u16(data_->bytes.data() + sl::kHelpItem)}; }

std::string record_text(const FieldRecord& f, const ItemTable* items) {
  if (!f.has(sl::kWithText) || !items) return {};
  size_t length = 0, at = 0;
  if (f.kind() == sl::FieldKind::String) {
    length = f.byte(sl::kStringLength);
    at = sl::kStringText;
  } else if (f.kind() == sl::FieldKind::Item) {
    length = f.byte(sl::kItemTextLength);
    at = sl::kItemText;
  } else {
    return {};
  }
  // The length byte counts stored bytes, so a coded text of 3 bytes can decode to as many as 255
  // characters.
  const std::string_view stored = items->pool(f.text_offset(at), length);
  return f.has(sl::kRunLength) ? decode_text(stored) : std::string(stored);
}

}  // namespace vd
