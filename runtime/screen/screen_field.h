// Fields of an open screen: where each instance of a field lies, how wide and high a field is,
// and the field's screen value - the characters shown in it, read and written as a place of
// storage class screen field. A field of a screen that is not the current one reads as an empty
// text and ignores writes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/place.h"
#include "runtime/screen/screen_structure.h"
#include "runtime/screen/window.h"

namespace vd {

// The repeat record a field names, read out.
struct RepeatInfo {
  size_t record = 0;  // index of the repeat record
  int count_down = 1, count_across = 1, row_step = 0, column_step = 0;
  const Place* index = nullptr;  // the index variable, if any
  int count() const { return count_down * count_across; }
};
std::optional<RepeatInfo> repeat_of(const Screen& screen, const FieldRecord& f);

// Instances of a field: 1 outside a repeat.
int instance_count(const Screen& screen, const FieldRecord& f);
// Window-relative row and column of instance k (1-based).
WindowPosition instance_position(const Screen& screen, const FieldRecord& f, int k);
// The same on the screen, for a screen opened with the given origin.
WindowPosition instance_cell(const ScreenRecord& record, const FieldRecord& f, int k);

// The instance a field is at now: for an accept field its entry's instance; for a display field
// in a repeat the value of the repeat's index variable (cut to the instances); 1 otherwise.
int current_instance(const ScreenRecord& record, size_t field_index);

// The cells a field's value takes: width and height (a text box its rows and columns; a field
// without a value 0 wide).
int field_value_width(const ScreenRecord& record, size_t field_index);
int field_value_height(const ScreenRecord& record, size_t field_index);

// The resolved colour a field's value is written in (the hue when one is active).
uint8_t field_write_colour(const FieldRecord& f);

// Writes a text into a field's current instance: cut to 255 characters, padded or cut to the
// field, a text box row by row. Reads what the field shows.
void write_field_text(ScreenRecord& record, size_t field_index, std::string_view text);
std::string read_field_text(const ScreenRecord& record, size_t field_index);

// A field's screen value: a handle bound to one field record of one structure (the builder binds
// it). Its place reads and writes the characters shown.
class ScreenField : public ScreenFieldAccess {
 public:
  ScreenField() = default;
  ScreenField(const ScreenField&) = delete;
  ScreenField& operator=(const ScreenField&) = delete;

  void bind(std::shared_ptr<ScreenData> screen, size_t field_index);
  bool bound() const { return screen_ != nullptr; }
  size_t field_index() const { return field_; }
  const ScreenData* screen() const { return screen_.get(); }

  // The place: a STRING of the field's width, or a pictured STRING for a field with a picture.
  Place place();

  bool owner_is_current() const override;
  std::string shown_text() const override;
  void show_text(std::string_view text) override;

 private:
  std::shared_ptr<ScreenData> screen_;
  size_t field_ = 0;
};

}  // namespace vd
