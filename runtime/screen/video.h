// The video layer: cells of the 80 x 25 text screen written and read in place, colours mapped
// for monochrome displays, screen regions saved and restored, windows cleared, the cursor placed
// and shaped. Rows 1..25 and columns 1..80; whatever falls outside is cut at the screen edges.
// While text output is off (the graphics screen is in use) writes, reads, restores and clears do
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// Modes of write_cells, combined with |.
namespace write_mode {
inline constexpr unsigned kSetColour = 0x000;       // each cell takes the given colour
inline constexpr unsigned kKeepColour = 0x001;      // each cell keeps its colour
inline constexpr unsigned kKeepBackground = 0x002;  // keeps its background, takes the foreground
inline constexpr unsigned kPairs = 0x004;           // the text is character-colour pairs
inline constexpr unsigned kTransparent = 0x008;     // a character 0 skips its cell
inline constexpr unsigned kPad = 0x010;             // a character 0 blanks this and all later cells
inline constexpr unsigned kRepeat = 0x020;          // a character 0 repeats the previous one onwards
inline constexpr unsigned kBright = 0x040;          // force colour bit 3
inline constexpr unsigned kBlink = 0x080;           // force colour bit 7
inline constexpr unsigned kReverse = 0x100;         // exchange foreground and background
}  // namespace write_mode

// Writes `count` cells from (row, column) along the row. Without kPad, kRepeat or kTransparent a
// character 0 keeps the cell's character, and the text stays on it, so the remaining cells keep
// theirs too. Text shorter than the count reads as 0s.
void write_cells(std::span<const uint8_t> text, int row, int column, int count, uint8_t colour,
                 unsigned mode = write_mode::kSetColour);
// The text's characters in one colour.
void write_text(std::string_view text, int row, int column, uint8_t colour);

uint8_t read_attribute(int row, int column);
std::string read_characters(int row, int column, int count);

// A saved screen region. Layout: byte 0 the adapter flags at save time, bytes 1..4 row, column,
// width, height, bytes 5..6 the cursor position (column, row; 0-based), bytes 7..8 the cursor
// shape (end line, start line), then width x height cells (character, colour) row by row. Its
// bytes are counted in conventional memory while it exists.
class SaveBlock {
 public:
  static constexpr size_t kHeaderSize = 9;
  static constexpr size_t kFlags = 0, kRow = 1, kColumn = 2, kWidth = 3, kHeight = 4,
                          kCursorPosition = 5, kCursorShape = 7;
  // A block of the bytes given (a save block made elsewhere); nullopt without the memory.
  static std::optional<SaveBlock> from_bytes(std::vector<uint8_t> bytes);

  SaveBlock(SaveBlock&& other) noexcept;
  SaveBlock& operator=(SaveBlock&& other) noexcept;
  SaveBlock(const SaveBlock&) = delete;
  SaveBlock& operator=(const SaveBlock&) = delete;
  ~SaveBlock();

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  explicit SaveBlock(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<uint8_t> bytes_;
  friend std::optional<SaveBlock> save_region(int, int, int, int);
};

// Saves the region; nullopt when conventional memory cannot hold the block.
std::optional<SaveBlock> save_region(int row, int column, int rows, int columns);
// Puts back the cells, the cursor position and the cursor shape. A block saved without
// monochrome mapping that comes back while it is in effect has its colours mapped.
void restore_region(const SaveBlock& block);
void restore_region(std::span<const uint8_t> block);

// Blanks the rectangle in one colour (mapped for monochrome).
void clear_window(uint8_t colour = 0x07, int top = 1, int left = 1, int bottom = 25, int right = 80);

// The cursor.
void set_cursor_position(int row, int column);
int cursor_row();
int cursor_column();
void cursor_normal();
void cursor_insert();
void cursor_block();
void cursor_hidden();
uint16_t cursor_shape();
void set_cursor_shape(uint16_t shape);

// Border colour 0..15: remembered, shows nothing on a terminal. 0xFF leaves it.
void set_border(uint8_t colour);

// The monochrome mapping of an attribute (no change unless monochrome mapping is in effect).
uint8_t map_colour(uint8_t attribute);

// Finds out what the display is (the console says whether it has colours) and sets the adapter
// flags; at start-up and again after a command has run.
void detect_video();

}  // namespace vd
