// Where a value lives. The storage class decides how a value is read and written, never how it
// converts: memory variables and record fields are bytes at an address, a screen field is the text
// shown at its position (through the screen engine), a constant can only be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace vd {

enum class Storage : uint8_t { Memory, RecordField, ScreenField, Constant, Temporary };

// What the screen engine provides for one screen field.
class ScreenFieldAccess {
 public:
  virtual ~ScreenFieldAccess() = default;
  // True while the screen that owns the field is the one currently open.
  virtual bool owner_is_current() const = 0;
  // The characters shown in the field (multi-line fields row after row).
  virtual std::string shown_text() const = 0;
  // Shows the text padded with blanks or cut to the field, in the field's colour.
  virtual void show_text(std::string_view text) = 0;
};

class Place {
 public:
  Place() = default;
  static Place memory(const Shape& shape, uint8_t* data) { return Place(shape, Storage::Memory, data); }
  static Place record_field(const Shape& shape, uint8_t* data) { return Place(shape, Storage::RecordField, data); }
  static Place constant(const Shape& shape, const uint8_t* data) {
    Place p(shape, Storage::Constant, const_cast<uint8_t*>(data));
    p.writable_ = false;
    return p;
  }
  static Place screen_field(const Shape& shape, ScreenFieldAccess* field) {
    Place p(shape, Storage::ScreenField, nullptr);
    p.screen_ = field;
    return p;
  }
  // A place that can be neither read nor written (a screen structure or a procedure named where
  // a value is wanted).
  static Place unusable(const Shape& shape) {
    Place p(shape, Storage::Memory, nullptr);
    p.readable_ = p.writable_ = false;
    return p;
  }

  const Shape& shape() const { return shape_; }
  Storage storage() const { return storage_; }
  uint8_t* data() const { return data_; }
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }

 private:
  Place(const Shape& shape, Storage storage, uint8_t* data) : shape_(shape), storage_(storage), data_(data) {}

  Shape shape_;
  Storage storage_ = Storage::Temporary;
  uint8_t* data_ = nullptr;
  ScreenFieldAccess* screen_ = nullptr;
  bool readable_ = true, writable_ = true;

  friend Value read(const Place& place);
  friend void assign(const Place& place, const Value& v);
};

// The value the place holds. A place that cannot be read halts with 1000. A screen field of a
// screen that is not the open one reads as an empty string.
Value read(const Place& place);

// Converts v to the place's shape and stores it. A place that cannot be written halts with 1001;
// a screen field of a screen that is not the open one ignores the write.
void assign(const Place& place, const Value& v);

void add_to(const Place& target, const Value& v);
void subtract_from(const Place& target, const Value& v);

// An argument that was left out: using it where a value is wanted halts with 1011.
[[noreturn]] void omitted_argument(int position);

}  // namespace vd
