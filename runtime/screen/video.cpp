/*
 * Writes, reads, saves and restores cells of the console's text screen. write_text goes through
 * write_cells, which settles each cell's character and lets cell_colour work out its colour from
 * the old one, the offered one and the mode. Save blocks carry a rectangle together with the
 * cursor and count against conventional_memory while they live. Callers use rows and columns from
 * 1, the console from 0. The flags in video_state steer the work: with text output off, writes and
 * restores do nothing, while save_region still copies the cells.
 */
#include "runtime/screen/video.h"

#include <algorithm>
#include <cstdlib>

#include "platform/console.h"
#include "platform/memory.h"
#include "runtime/core/bytes.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace {

using platform::Cell;
using platform::kScreenColumns;
using platform::kScreenRows;

bool output_off() { return video_state().text_output_off; }

bool monochrome_mapping() { return video_state().adapter_flags & adapter::kMonochromeMapping; }

// The colour translation table: the foreground code (with blink as bit 4) and the background.
uint8_t translate_colour(uint8_t a) {
  // Blink moves from bit 7 to bit 4, so foreground indexes run from 0 to 31. For 0x9E the
  // foreground index is 0x1E and the background index 1; a table that gives each index back yields
  // 0x9E again.
  const auto& t = video_state().colour_table;
  const uint8_t fg = t[(a & 0x0F) | ((a & 0x80) >> 3)] & 0x1F;
  const uint8_t bg = t[(a >> 4) & 0x07] & 0x07;
  return static_cast<uint8_t>((fg & 0x0F) | ((fg & 0x10) << 3) | (bg << 4));
}

uint8_t stored_colour(uint8_t a) { return translate_colour(map_colour(a)); }

uint8_t apply_options(uint8_t a, unsigned mode) {
  // Bright and blink keep their bits while the two colours trade places: 0x1E becomes 0x69.
  if (mode & write_mode::kReverse)
    a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  if (mode & write_mode::kBright) a |= 0x08;
  if (mode & write_mode::kBlink) a |= 0x80;
  return a;
}

// The colour a cell ends with, given the colour offered for it.
uint8_t cell_colour(uint8_t old, uint8_t offered, unsigned mode) {
  // The cell's colour stays exactly as it is, without passing through the mapping or the table
  // again.
  if (mode & write_mode::kKeepColour) return old;
  uint8_t a = apply_options(offered, mode);
  // The upper four bits come from the cell, blink included: old 0x70 and offered 0x1E give 0x7E
  // before mapping, and kBlink has no effect in this mode.
  if (mode & write_mode::kKeepBackground) a = static_cast<uint8_t>((old & 0xF0) | (a & 0x0F));
  return stored_colour(a);
}

struct Rect {
  int top, left, height, width;  // 0-based, cut to the screen
};

// Cuts without shifting: row 0 with 3 rows gives top 0 and height 2, because the bottom edge is
// worked out from the row as given. A rectangle wholly off the screen ends with a height or width
// of 0.
Rect cut(int row, int column, int rows, int columns) {
  const int top = std::max(row, 1), left = std::max(column, 1);
  const int bottom = std::min(row + rows - 1, kScreenRows), right = std::min(column + columns - 1, kScreenColumns);
  return {top - 1, left - 1, std::max(0, bottom - top + 1), std::max(0, right - left + 1)};
}

uint16_t cursor_word() {
  const auto& con = platform::console();
  // Row in the high byte, column in the low one, both from 0: the fifth row and tenth column give
  // 0x0409. restore_region splits the word the same way.
  return static_cast<uint16_t>(con.cursor_row() << 8 | con.cursor_column());
}

}  // namespace

uint8_t map_colour(uint8_t a) {
  if (!monochrome_mapping()) return a;
  // Bright and blink are masked off here and joined on again at the return. So 0x17 becomes 0x07,
  // 0x30 becomes 0x70, 0x11 becomes 0x00 and 0x1E becomes 0x0F. Bright is tested before equal
  // colours, so 0x08 becomes 0x0F and does not vanish. Mapping a mapped colour again changes
  // nothing.
  uint8_t b = a & 0x77;
  if (b != 0x01) {
    const int fg = a & 0x07, bg = (a >> 4) & 0x07;
    if (a & 0x08) b = bg == 7 ? 0x70 : 0x07;
    else if (fg == bg) b = 0x00;
    else if (bg != 7 && fg != 0) b = 0x07;
    else b = 0x70;
  }
  return static_cast<uint8_t>(b | (a & 0x88));
}

// Follows the text to its end or to a 0 byte, then lets the mode decide. For AB with a count of 5,
// kPad adds three blanks, kRepeat gives ABBBB, kTransparent leaves the last three cells alone, and
// with none of these they keep their characters but take the colour. Transparent is tested first
// and so wins over the other two; it also does not stop the text, so characters after a 0 still
// appear.
void write_cells(std::span<const uint8_t> text, int row, int column, int count, uint8_t colour, unsigned mode) {
  if (output_off() || row < 1 || row > kScreenRows || count <= 0) return;
  const bool pairs = mode & write_mode::kPairs;
  const size_t step = pairs ? 2 : 1;
  // Past the end the text reads as 0, so a short text and one closed by a 0 take the same path.
  auto byte_at = [&](size_t i) -> uint8_t { return i < text.size() ? text[i] : 0; };
  platform::Console& con = platform::console();
  size_t pos = 0;          // position in the text
  bool filling = false;    // pad or repeat has begun
  bool keeping = false;    // a 0 stopped the text: the cells keep their characters
  // Starts as a blank, so repeat mode with an empty text draws blanks.
  uint8_t previous = ' ';  // the character repeat mode repeats
  for (int i = 0; i < count; ++i) {
    const int c = column + i;
    if (c > kScreenColumns) break;
    const uint8_t ch = keeping || filling ? 0 : byte_at(pos);
    const uint8_t offered = pairs ? byte_at(pos + 1) : colour;
    if (!keeping && !filling) pos += step;
    // The text position has already moved on, so what lies left of the screen is used up: HELLO at
    // column -1 shows LLO from column 1.
    if (c < 1) continue;
    Cell& cell = con.cell(row - 1, c - 1);
    // In pairs a 0 character does not end the text: in transparent mode its cell stays untouched,
    // otherwise only the colour changes. Pad and repeat play no part here.
    if (pairs) {
      if (ch == 0 && (mode & write_mode::kTransparent)) continue;
      if (ch != 0) cell.ch = ch;
      cell.attr = cell_colour(cell.attr, offered, mode);
      continue;
    }
    if (filling) {
      cell.ch = (mode & write_mode::kPad) ? ' ' : previous;
    } else if (ch != 0) {
      cell.ch = previous = ch;
    } else if (mode & write_mode::kTransparent) {
      continue;
    } else if (mode & (write_mode::kPad | write_mode::kRepeat)) {
      filling = true;
      cell.ch = (mode & write_mode::kPad) ? ' ' : previous;
    } else {
      keeping = true;
    }
    cell.attr = cell_colour(cell.attr, offered, mode);
  }
}

void write_text(std::string_view text, int row, int column, uint8_t colour) {
  write_cells({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, row, column,
              static_cast<int>(text.size()), colour, write_mode::kSetColour);
}

uint8_t read_attribute(int row, int column) {
  if (output_off() || row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return 0;
  return platform::console().cell(row - 1, column - 1).attr;
}

// Columns off the screen add nothing, so the result can be shorter than count: 5 characters from
// column 79 of 80 give 2.
std::string read_characters(int row, int column, int count) {
  std::string s;
  if (output_off() || row < 1 || row > kScreenRows) return s;
  for (int c = column; c < column + count && c <= kScreenColumns; ++c)
    if (c >= 1) s += static_cast<char>(platform::console().cell(row - 1, c - 1).ch);
  return s;
}

// --- save blocks ---

std::optional<SaveBlock> SaveBlock::from_bytes(std::vector<uint8_t> bytes) {
  // Each block holds a reservation of exactly bytes_.size(), which its destructor releases. When
  // the reservation is refused no block is made, so nothing is released later.
  if (!platform::conventional_memory().reserve(bytes.size())) return std::nullopt;
  return SaveBlock(std::move(bytes));
}

// The clear makes the source's size 0, so that its destructor does not release the reservation
// that moved here.
SaveBlock::SaveBlock(SaveBlock&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SaveBlock& SaveBlock::operator=(SaveBlock&& other) noexcept {
  if (this != &other) {
    // The old bytes' reservation is released while their size is still known. The test above
    // matters, since assigning a block to itself would release and then clear what it holds.
    platform::conventional_memory().release(bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SaveBlock::~SaveBlock() { platform::conventional_memory().release(bytes_.size()); }

std::optional<SaveBlock> save_region(int row, int column, int rows, int columns) {
  const Rect r = cut(row, column, rows, columns);
  // If either side is 0 both become 0, and the block is just a header. The STOP window's 7 rows by
  // 50 columns take 700 bytes after the header.
  const int height = r.width == 0 ? 0 : r.height, width = r.height == 0 ? 0 : r.width;
  const size_t size = SaveBlock::kHeaderSize + static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
  if (!platform::conventional_memory().reserve(size)) return std::nullopt;
  std::vector<uint8_t> b(size);
  const platform::Console& con = platform::console();
  b[SaveBlock::kFlags] = video_state().adapter_flags;
  b[SaveBlock::kRow] = static_cast<uint8_t>(r.top + 1);
  b[SaveBlock::kColumn] = static_cast<uint8_t>(r.left + 1);
  b[SaveBlock::kWidth] = static_cast<uint8_t>(width);
  b[SaveBlock::kHeight] = static_cast<uint8_t>(height);
  put_u16(&b[SaveBlock::kCursorPosition], cursor_word());
  put_u16(&b[SaveBlock::kCursorShape], con.cursor_shape());
  // The cells are taken even while text output is off: the text screen still holds them.
  size_t p = SaveBlock::kHeaderSize;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Cell& cell = con.cell(r.top + y, r.left + x);
      b[p++] = cell.ch;
      b[p++] = cell.attr;
    }
  return SaveBlock(std::move(b));
}

void restore_region(std::span<const uint8_t> b) {
  if (output_off() || b.size() < SaveBlock::kHeaderSize) return;
  const int top = b[SaveBlock::kRow] - 1, left = b[SaveBlock::kColumn] - 1;
  const int width = b[SaveBlock::kWidth], height = b[SaveBlock::kHeight];
  // Colours are mapped only when the block was saved without monochrome mapping and it is on now;
  // otherwise they go back as saved, without the colour table.
  const bool map = monochrome_mapping() && !(b[SaveBlock::kFlags] & adapter::kMonochromeMapping);
  platform::Console& con = platform::console();
  size_t p = SaveBlock::kHeaderSize;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, p += 2) {
      if (p + 1 >= b.size()) return;  // a short block puts back what it holds
      const int row = top + y, column = left + x;
      // from_bytes takes a header as it comes, so each cell is tested against the screen. The loop
      // still steps p for a skipped cell, which keeps the later ones in line.
      if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) continue;
      Cell& cell = con.cell(row, column);
      cell.ch = b[p];
      cell.attr = map ? map_colour(b[p + 1]) : b[p + 1];
    }
  // A block with too few cells has returned above, so the cursor moves only after a full restore.
  const uint16_t pos = get_u16(&b[SaveBlock::kCursorPosition]);
  con.set_cursor(pos >> 8, pos & 0xFF);
  con.set_cursor_shape(get_u16(&b[SaveBlock::kCursorShape]));
}

void restore_region(const SaveBlock& block) { restore_region(std::span<const uint8_t>(block.bytes())); }

void clear_window(uint8_t colour, int top, int left, int bottom, int right) {
  if (output_off()) return;
  // Both edges belong to the window, hence the + 1: rows 25 to 25 make one row.
  const Rect r = cut(top, left, bottom - top + 1, right - left + 1);
  const uint8_t a = map_colour(colour);
  platform::Console& con = platform::console();
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) con.cell(r.top + y, r.left + x) = Cell{' ', a};
}

// --- cursor ---

void set_cursor_position(int row, int column) {
  // Off-screen positions are pulled to the nearest edge, whereas the cell writers drop them: row 0
  // becomes the first row.
  platform::console().set_cursor(std::clamp(row, 1, kScreenRows) - 1, std::clamp(column, 1, kScreenColumns) - 1);
}
int cursor_row() { return platform::console().cursor_row() + 1; }
int cursor_column() { return platform::console().cursor_column() + 1; }

namespace {
bool mono_adapter() { return video_state().adapter_flags & adapter::kMonochrome; }
}  // namespace

void cursor_normal() { set_cursor_shape(mono_adapter() ? 0x0B0D : 0x0607); }
void cursor_insert() { set_cursor_shape(mono_adapter() ? 0x050D : 0x0407); }
void cursor_block() { set_cursor_shape(mono_adapter() ? 0x020B : 0x0107); }
void cursor_hidden() { set_cursor_shape(0x2F00); }
uint16_t cursor_shape() { return platform::console().cursor_shape(); }
void set_cursor_shape(uint16_t shape) {
  if (!video_state().screen_on) {  // the blanker put it aside; it comes back with the picture
    video_state().saved_cursor_shape = shape;
    return;
  }
  platform::console().set_cursor_shape(shape);
}

void set_border(uint8_t colour) {
  // 0xFF leaves the border alone; of other values only the low four bits count, so 0x1E sets 0x0E.
  if (colour == 0xFF || output_off() || monochrome_mapping()) return;
  video_state().border = colour & 0x0F;
}

void detect_video() {
  VideoState& v = video_state();
  // Replaces the whole set of flags, so it must run before anything that relies on them.
  v.adapter_flags = platform::console().monochrome() ? adapter::kMonochromeMapping : 0;
}

}  // namespace vd
