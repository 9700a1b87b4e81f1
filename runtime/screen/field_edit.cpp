// The pieces the editors share, the required-field flash and pause fields.
#include "runtime/screen/field_edit.h"

#include <vector>

#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/national.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/video.h"

namespace vd {

namespace sl = screen_layout;

namespace field_edit {

WindowPosition field_cell(const ScreenRecord& rec, const FieldEntry& entry) {
  return instance_cell(rec, rec.screen.field(entry.record), entry.instance);
}

uint8_t select_colour(const ScreenRecord& rec, const FieldEntry& entry) {
  return rec.screen.field(entry.record).byte(sl::kResolvedSelect);
}

uint16_t field_flags(const ScreenRecord& rec, const FieldEntry& entry) { return rec.screen.field(entry.record).flags(); }

// Reads the attributes from the screen itself, so an editor has to call it before its first draw.
// Afterwards the cells carry the select colour.
std::string colours_of(int row, int column, int count) {
  std::string colours;
  for (int i = 0; i < count; ++i) colours += static_cast<char>(read_attribute(row, column + i));
  return colours;
}

// Interleaves characters and attributes. Cells beyond the end of colours get 0x07, so "AB" with
// the single colour 0x1E goes out as 41 1E 42 07.
void write_coloured(std::string_view text, std::string_view colours, int row, int column) {
  std::vector<uint8_t> pairs;
  pairs.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    pairs.push_back(static_cast<uint8_t>(text[i]));
    pairs.push_back(static_cast<uint8_t>(i < colours.size() ? colours[i] : 0x07));
  }
  // A character 0 in pair mode would keep the cell's character; text has none that matter.
  write_cells(pairs, row, column, static_cast<int>(text.size()), 0, write_mode::kPairs);
}

// Insert mode takes precedence, so numeric_text matters only while overtyping.
void show_insert_cursor(bool numeric_text) {
  if (input_state().insert_mode) cursor_insert();
  else if (numeric_text) cursor_block();
  else cursor_normal();
}

uint8_t to_upper(uint8_t c) { return national_block().to_upper(c); }
uint8_t to_lower(uint8_t c) { return national_block().to_lower(c); }

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Only the byte count is reserved here; the text itself lives in the editor's own strings. The
// destructor gives back the same count, and since copying is deleted it is released once.
EditBuffer::EditBuffer(size_t bytes) : bytes_(bytes) {
  if (!platform::conventional_memory().reserve(bytes_)) halt("", err::kInsufficientMemory);
}

EditBuffer::~EditBuffer() { platform::conventional_memory().release(bytes_); }

}  // namespace field_edit

// The region is saved before the blocks go over it. 0xDB is the full block and 0x80 the blink bit,
// so select colour 0x70 is written as 0xF0. The cursor stays hidden on return; the editor's next
// draw shows it again.
void flash_required(int row, int column, int rows, int columns, uint8_t select_colour) {
  cursor_hidden();
  error_beep();
  const auto saved = save_region(row, column, rows, columns);
  const std::vector<uint8_t> blocks(static_cast<size_t>(columns > 0 ? columns : 0), 0xDB);
  for (int r = 0; r < rows; ++r)
    write_cells(blocks, row + r, column, columns, static_cast<uint8_t>(select_colour | 0x80));
  wait_until_key();
  if (saved) restore_region(*saved);
}

// In complete-all mode nothing is drawn or read, and k keeps its initial Enter, so the pause moves
// forward. Otherwise Esc and Up go back and any other key goes on.
int run_pause(ScreenRecord& rec, FieldEntry& entry, int a) {
  InputState& s = input_state();
  const FieldRecord f = rec.screen.field(entry.record);
  const std::string prompt = item_text(f.ref(sl::kVariable), rec.screen.items());
  const WindowPosition at = field_edit::field_cell(rec, entry);
  const int width = static_cast<int>(prompt.size());
  uint16_t k = key::kEnter;
  if (!rec.complete_all) {
    const auto saved = save_region(at.row, at.column, 1, width);
    write_text(prompt, at.row, at.column, field_write_colour(f));
    cursor_hidden();
    k = next_key();
    if (saved) restore_region(*saved);
  }
  if (k == key::kEsc || k == key::kUp) return a - 1;
  // Set on every forward exit, the complete-all one included; going back leaves the flag alone.
  s.changed = true;
  return a + 1;
}

}  // namespace vd
