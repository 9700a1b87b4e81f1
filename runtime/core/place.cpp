/*
 * Moves values in and out of places, with screen fields going through their access object and
 * other storage through raw bytes. Both directions check the place's permission first, and the
 * arithmetic helpers are a read followed by an assign.
 */
#include "runtime/core/place.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/errors.h"

namespace vd {

Value read(const Place& place) {
  if (!place.readable_) halt("", err::kNotReadable);
  if (place.storage_ == Storage::ScreenField) {
    if (!place.screen_ || !place.screen_->owner_is_current()) return Value::of_text("");
    std::string text = place.screen_->shown_text();
    // The shown text may differ in length from the shape, so it is padded or cut to fit.
    text.resize(place.shape_.length, ' ');
    return Value(place.shape_, std::move(text));
  }
  return Value(place.shape_, std::string(reinterpret_cast<const char*>(place.data_), place.shape_.length));
}

void assign(const Place& place, const Value& v) {
  if (!place.writable_) halt("", err::kNotWritable);
  const Value stored = convert(v, place.shape_);
  if (place.storage_ == Storage::ScreenField) {
    if (place.screen_ && place.screen_->owner_is_current()) place.screen_->show_text(stored.bytes());
    return;
  }
  std::memcpy(place.data_, stored.bytes().data(), place.shape_.length);
}

// The read comes first, so a target that is neither readable nor writable halts with kNotReadable.
void add_to(const Place& target, const Value& v) { assign(target, add(read(target), v)); }
void subtract_from(const Place& target, const Value& v) { assign(target, subtract(read(target), v)); }

void omitted_argument(int position) {
  char where[32];
  std::snprintf(where, sizeof where, "PARAMETER %d", position);
  halt(where, err::kOmittedArgument);
}

}  // namespace vd
