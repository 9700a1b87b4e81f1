// A group of fields over one run of bytes: a record buffer, a memory table's entry buffer, a group
// of global variables. Each field has a shape and an offset; an array field repeats its element.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/core/place.h"

namespace vd {

struct FieldDef {
  std::string_view name;  // the prefixed name, as in "CAR:LASTNAME"
  Shape shape;            // of one element
  uint16_t offset = 0;    // within the group
  uint16_t elements = 1;  // more than 1 for an array
};

class Group {
 public:
  Group(std::span<const FieldDef> fields, size_t length) : fields_(fields), bytes_(length, 0) {}

  std::span<const FieldDef> fields() const { return fields_; }
  const FieldDef& def(size_t field) const { return fields_[field]; }
  size_t length() const { return bytes_.size(); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // The place of a field (an element of an array field), as a record field or memory variable.
  Place field(size_t field, size_t element = 0, Storage storage = Storage::Memory);
  Value value(size_t field, size_t element = 0) const;
  void set(size_t field, const Value& v, size_t element = 0) { assign(this->field(field, element), v); }
  // The whole group, read as a STRING of its length.
  Value whole() const;

 private:
  std::span<const FieldDef> fields_;
  std::vector<uint8_t> bytes_;
};

}  // namespace vd
