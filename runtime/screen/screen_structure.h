// Screen structures: the compact byte records that describe a window (its size, position rule
// and colours), its text image, coloured areas and fields. A structure is a 16-byte header
// followed by the number of field records the header gives; every field record starts with a
// 9-byte prefix. All numbers are little-endian. Records refer to the procedure's variables,
// constants, pictures and texts by 16-bit item references (bit 15 set: an item of the program),
// resolved through item tables; texts lie in the owner's data pool at 24-bit offsets.
//
// The engine reads a structure in place; opening it writes only the resolved colours (prefix
// byte 4 and, for fields with a select colour, byte 10).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/core/place.h"
#include "runtime/core/value.h"

namespace vd {

// ---- Item references and item tables --------------------------------------------------------

struct ItemRef {
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr uint16_t kProgram = 0x8000;  // an item of the program, not of the procedure
  uint16_t value = kNone;

  bool none() const { return value == kNone; }
  bool of_program() const { return !none() && (value & kProgram); }
  uint16_t index() const { return static_cast<uint16_t>(value & 0x7FFF); }
  friend bool operator==(ItemRef, ItemRef) = default;
};

enum class ItemKind : uint8_t { Variable, Constant, Picture, Text, Record };

// What an item reference yields.
struct ItemEntry {
  ItemKind kind = ItemKind::Constant;
  Place place;                  // Variable and Constant: where the value lives
  Value constant;               // Constant: the value (place points into it)
  Picture picture;              // Picture
  uint32_t text_offset = 0;     // Text: its bytes in the data pool
  uint16_t text_length = 0;
  size_t record_offset = 0;     // Record: a field record of a structure (a repeat), by offset
};

// The items of one owner (a procedure, or the program) and its data pool. Entries keep their
// addresses for the life of the table, so places and pictures taken from them stay valid.
class ItemTable {
 public:
  explicit ItemTable(bool program = false) : program_(program) {}
  ItemTable(const ItemTable&) = delete;
  ItemTable& operator=(const ItemTable&) = delete;

  ItemRef add_variable(const Place& place);
  ItemRef add_constant(const Value& value);
  ItemRef add_picture(const Picture& picture);
  ItemRef add_text(std::string_view text);  // the text goes into the data pool
  ItemRef add_record(size_t offset);
  // Bytes appended to the data pool; returns their offset.
  uint32_t add_pool_bytes(std::string_view bytes);

  // nullptr when the reference is none or is not an item of this table.
  const ItemEntry* find(ItemRef ref) const;
  std::string_view pool(uint32_t offset, size_t length) const;
  bool is_program() const { return program_; }
  size_t size() const { return items_.size(); }

 private:
  ItemRef add(ItemEntry entry);
  bool program_;
  std::deque<ItemEntry> items_;
  std::string pool_;
};

// The program's own items (global variables and the like).
ItemTable& program_items();

// Resolves a reference: program items through program_items(), the others through `owner`.
const ItemEntry* resolve_item(ItemRef ref, const ItemTable* owner);
// The text of a text item (or the text of a constant); empty when there is none.
std::string item_text(ItemRef ref, const ItemTable* owner);
// The picture of a picture item, nullptr when there is none.
const Picture* item_picture(ItemRef ref, const ItemTable* owner);
// The place of a variable or constant item, nullptr when there is none.
const Place* item_place(ItemRef ref, const ItemTable* owner);
// The value of a variable or constant item read as a LONG; nullopt when there is none.
std::optional<int32_t> item_number(ItemRef ref, const ItemTable* owner);

// ---- The byte layout -------------------------------------------------------------------------

namespace screen_layout {

inline constexpr uint8_t kScreenKind = 49;

// Screen header.
inline constexpr size_t kKind = 0, kFlags = 1, kColour = 3, kReserved = 4, kHeight = 5, kWidth = 6,
                        kRowItem = 7, kColumnItem = 9, kHelpItem = 11, kBorder = 13, kFieldCount = 14;
inline constexpr size_t kHeaderSize = 16;
static_assert(kFieldCount + 2 == kHeaderSize);

// Header flags.
inline constexpr uint16_t kUseDefaultColour = 0x0001, kHeaderBlink = 0x0002, kHeaderReverse = 0x0004,
                          kHeaderBright = 0x0008, kNoClear = 0x0010, kAlwaysSet = 0x0040,
                          kSnapshot = 0x8000;

// Field prefix.
inline constexpr size_t kFieldKind = 0, kFieldFlags = 1, kFieldColour = 3, kResolvedColour = 4,
                        kRow = 5, kColumn = 6, kRepeatItem = 7;
inline constexpr size_t kPrefixSize = 9;
static_assert(kRepeatItem + 2 == kPrefixSize);

// Field kinds.
enum class FieldKind : uint8_t {
  Repeat = 9,
  Item = 10,
  String = 11,
  PicString = 12,
  Entry = 50,
  Menu = 51,
  Pause = 52,
  Point = 53,
  Paint = 54,
  TextBox = 55,
  PicItem = 56,
};
bool is_accept_kind(FieldKind kind);
bool is_known_kind(uint8_t kind);

// Common field flags (low byte).
inline constexpr uint16_t kFromMap = 0x0001, kBlink = 0x0002, kReverse = 0x0004, kBright = 0x0008,
                          kKeepUnder = 0x0010, kWithText = 0x0020, kSelectDerived = 0x0040,
                          kRunLength = 0x0080;
// Flags of accept fields (high byte).
inline constexpr uint16_t kRequired = 0x0100, kWrap = 0x0100, kUpperCase = 0x0200, kLeftJustify = 0x0400,
                          kNumLock = 0x0800, kAutoComplete = 0x1000, kImmediate = 0x1000,
                          kOvertype = 0x2000, kInsert = 0x4000;

// paint
inline constexpr size_t kPaintRows = 9, kPaintColumns = 10, kPaintSize = 11;
// repeat (bytes 7..8 are the count down and across here, not a repeat reference)
inline constexpr size_t kCountDown = 7, kCountAcross = 8, kRowStep = 9, kColumnStep = 10,
                        kIndexItem = 11, kFirstInside = 13, kLastInside = 15, kFirstAfter = 17,
                        kRepeatSize = 19;
// string
inline constexpr size_t kStringLength = 9, kStringText = 10, kStringSize = 10, kStringTextSize = 13;
// pictured string
inline constexpr size_t kPicStringPicture = 9, kPicStringSize = 11;
// item and pictured item
inline constexpr size_t kSelectColour = 9, kResolvedSelect = 10, kHelp = 11;
inline constexpr size_t kItemReserved = 13, kItemMessage = 15, kItemHotKey = 17, kItemTextLength = 19,
                        kItemText = 20, kItemSize = 20, kItemTextSize = 23;
inline constexpr size_t kPicItemPicture = 13, kPicItemSize = 19;
// accept fields: entry, menu, pause, point, text box
inline constexpr size_t kPicture = 13, kEscape = 15, kVariable = 17;
inline constexpr size_t kEntrySize = 19, kPauseSize = 19;
inline constexpr size_t kMenuItemCount = 19, kMenuSize = 21;
inline constexpr size_t kBarHeight = 19, kBarWidth = 20, kPointSize = 21;
inline constexpr size_t kBoxRows = 19, kBoxColumns = 20, kTextBoxSize = 21;

static_assert(kItemText + 3 == kItemTextSize && kStringText + 3 == kStringTextSize);
static_assert(kVariable + 2 == kEntrySize && kMenuItemCount + 2 == kMenuSize);
static_assert(kBarWidth + 1 == kPointSize && kBoxColumns + 1 == kTextBoxSize);
static_assert(kFirstAfter + 2 == kRepeatSize && kItemHotKey + 2 == kPicItemSize);

// The size of a field record of this kind and flags; 0 for an unknown kind.
size_t record_size(uint8_t kind, uint16_t flags);

}  // namespace screen_layout

// The reverse of a colour: foreground and background exchanged, bright and blink kept.
inline constexpr uint8_t reverse_colour(uint8_t c) {
  return static_cast<uint8_t>(((c & 0x70) >> 4) | (c & 0x88) | ((c & 0x07) << 4));
}

// Run-length coded text: 0xFF, a character and a count stand for that many copies; every other
// byte for itself. The decoded text's 0 bytes are transparent cells.
std::string decode_text(std::string_view coded);
// The shortest coding: runs of four or more, and every 0xFF, are coded.
std::string encode_text(std::string_view text);

// ---- A structure and its records ---------------------------------------------------------------

// The bytes of a structure and the item table its references resolve against. Copies of a
// Screen share one structure (and are the same screen to the window stack).
struct ScreenData {
  std::vector<uint8_t> bytes;
  const ItemTable* items = nullptr;        // the owner's items
  std::shared_ptr<ItemTable> own_items;    // kept alive when the structure owns its table
  std::vector<size_t> offsets;             // offset of each field record, in order
};

// A field record read in place.
class FieldRecord {
 public:
  FieldRecord(uint8_t* bytes, size_t offset) : p_(bytes + offset), offset_(offset) {}

  size_t offset() const { return offset_; }
  screen_layout::FieldKind kind() const { return static_cast<screen_layout::FieldKind>(p_[0]); }
  uint16_t flags() const;
  bool has(uint16_t flag) const { return (flags() & flag) != 0; }
  uint8_t colour() const { return p_[screen_layout::kFieldColour]; }
  uint8_t resolved_colour() const { return p_[screen_layout::kResolvedColour]; }
  void set_resolved_colour(uint8_t c) { p_[screen_layout::kResolvedColour] = c; }
  int row() const { return p_[screen_layout::kRow]; }
  int column() const { return p_[screen_layout::kColumn]; }
  ItemRef repeat() const;  // none for a repeat record itself

  uint8_t byte(size_t at) const { return p_[at]; }
  void set_byte(size_t at, uint8_t v) { p_[at] = v; }
  uint16_t word(size_t at) const;
  ItemRef ref(size_t at) const { return ItemRef{word(at)}; }
  uint32_t text_offset(size_t at) const;  // 3 bytes: high byte, then the low 16 bits

  bool has_select_colour() const;
  bool is_accept() const { return screen_layout::is_accept_kind(kind()); }

 private:
  uint8_t* p_;
  size_t offset_;
};

class Screen {
 public:
  Screen() = default;
  // The bytes must hold a valid header and the records it counts (checked: a structure that does
  // not parse is cut at its last whole record).
  Screen(std::vector<uint8_t> bytes, const ItemTable* items, std::shared_ptr<ItemTable> own_items = nullptr);

  bool valid() const { return data_ != nullptr; }
  const std::vector<uint8_t>& bytes() const { return data_->bytes; }
  ScreenData* data() const { return data_.get(); }
  const std::shared_ptr<ScreenData>& shared() const { return data_; }
  const ItemTable* items() const { return data_->items; }

  uint16_t flags() const;
  uint8_t colour() const { return data_->bytes[screen_layout::kColour]; }
  int height() const { return data_->bytes[screen_layout::kHeight]; }
  int width() const { return data_->bytes[screen_layout::kWidth]; }
  uint8_t border() const { return data_->bytes[screen_layout::kBorder]; }
  ItemRef row_item() const;
  ItemRef column_item() const;
  ItemRef help_item() const;
  size_t field_count() const { return data_->offsets.size(); }
  FieldRecord field(size_t i) const { return FieldRecord(data_->bytes.data(), data_->offsets[i]); }

 private:
  std::shared_ptr<ScreenData> data_;
};

// The decoded text of a string or item record with text (empty without).
std::string record_text(const FieldRecord& f, const ItemTable* items);

}  // namespace vd
