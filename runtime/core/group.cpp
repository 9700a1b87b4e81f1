/*
 * Locates a field in the group's bytes at offset + element * element length; the caller must keep
 * both indexes within the definitions.
 */
#include "runtime/core/group.h"

namespace vd {

// The place refers to the group's own buffer, so the group must outlive it.
Place Group::field(size_t field, size_t element, Storage storage) {
  const FieldDef& f = fields_[field];
  uint8_t* at = bytes_.data() + f.offset + element * f.shape.length;
  return storage == Storage::RecordField ? Place::record_field(f.shape, at) : Place::memory(f.shape, at);
}

// Returns a copy, which later changes to the buffer do not affect.
Value Group::value(size_t field, size_t element) const {
  const FieldDef& f = fields_[field];
  const char* at = reinterpret_cast<const char*>(bytes_.data()) + f.offset + element * f.shape.length;
  return Value(f.shape, std::string(at, f.shape.length));
}

Value Group::whole() const {
  return Value(Shape::group(static_cast<int>(bytes_.size())),
               std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

}  // namespace vd
