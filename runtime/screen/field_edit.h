// The editors of the accept fields that take typed input - entry fields edited as text (the
// string editor) or cell by cell through a numeric, date, time or pattern picture (the numeric
// editor), text boxes - and pause fields. accept runs them with the field number a; each returns
// the next field number: a + 1 (completed forward) or a - 1 (backward).
//
// Every editor reads its keys through next_key; in complete-all mode it reads none and acts as if
// Enter had been typed, unless a required field is blank (the flag is then lowered and the field
// is edited normally). On completion the value goes into the field's variable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/screen/window.h"

namespace vd {

int edit_string(ScreenRecord& rec, FieldEntry& entry, int a);
int edit_numeric(ScreenRecord& rec, FieldEntry& entry, int a);
int edit_text_box(ScreenRecord& rec, FieldEntry& entry, int a);
int run_pause(ScreenRecord& rec, FieldEntry& entry, int a);

// The required-field flash: the cursor hidden, the error beep, the rows x columns cells at
// (row, column) shown as blinking full blocks in the select colour until a key is typed (it is
// not read), then the cells as they were.
void flash_required(int row, int column, int rows, int columns, uint8_t select_colour);

// The shared pieces of the editors.
namespace field_edit {

// The screen cell of the field's current instance.
WindowPosition field_cell(const ScreenRecord& rec, const FieldEntry& entry);
// The field's resolved select colour.
uint8_t select_colour(const ScreenRecord& rec, const FieldEntry& entry);
uint16_t field_flags(const ScreenRecord& rec, const FieldEntry& entry);
// The colours of `count` cells along a row, as they are now.
std::string colours_of(int row, int column, int count);
// Writes the text with one colour per cell.
void write_coloured(std::string_view text, std::string_view colours, int row, int column);
// The cursor shape for the insert mode (a block for numeric-only text in overtype mode).
void show_insert_cursor(bool numeric_text);
uint8_t to_upper(uint8_t c);
uint8_t to_lower(uint8_t c);
bool is_blank(std::string_view s);

// The editing buffer of a field (the text and its undo copy), counted in conventional memory
// while the field is edited. Without the memory: run-time error 8.
class EditBuffer {
 public:
  explicit EditBuffer(size_t bytes);
  ~EditBuffer();
  EditBuffer(const EditBuffer&) = delete;
  EditBuffer& operator=(const EditBuffer&) = delete;

 private:
  size_t bytes_;
};

}  // namespace field_edit

}  // namespace vd
