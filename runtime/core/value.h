// Values of the eight data types, kept in their storage formats, and the one set of rules for
// converting, comparing, testing and combining them. Conversions never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/types.h"

namespace vd {

// A value: its shape and its bytes exactly as memory, records and data files hold them
// (little-endian numbers, packed DECIMAL, blank-padded STRING, formatted pictured STRING).
class Value {
 public:
  Value() : Value(Shape::string(0), std::string()) {}
  Value(const Shape& shape, std::string bytes) : shape_(shape), bytes_(std::move(bytes)) {}

  static Value of_byte(uint8_t v);
  static Value of_short(int16_t v);
  static Value of_long(int32_t v);
  static Value of_real(double v);
  // A text temporary: a STRING of the text's own length, cut to 255 characters.
  static Value of_text(std::string_view text);

  const Shape& shape() const { return shape_; }
  Type type() const { return shape_.type; }
  const std::string& bytes() const { return bytes_; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

 private:
  Shape shape_;
  std::string bytes_;
};

// The longest text an expression may hold.
inline constexpr size_t kMaxText = 255;

// Converts v to the target shape by the conversion table; the result has the target's length.
Value convert(const Value& v, const Shape& target);

// The value read as each temporary kind: LONG, REAL, or its text (numbers in decimal, REAL and
// DECIMAL as their shortest text, a pictured STRING deformatted, other strings as they stand).
int32_t to_long(const Value& v);
int16_t to_short(const Value& v);
double to_real(const Value& v);
std::string to_text(const Value& v);

// -1, 0 or +1 as a is less than, equal to or greater than b.
int compare(const Value& a, const Value& b);
// String comparison: trailing blanks never matter; past the common part the first non-blank
// character decides against a blank as a signed byte; the collating sequence when one is loaded.
int compare_text(std::string_view a, std::string_view b);

bool truth(const Value& v);

// target + v (or - v) by the target's arithmetic: 32-bit for LONG, 16-bit for SHORT and BYTE,
// REAL otherwise; the result has the target's shape.
Value add(const Value& target, const Value& v);
Value subtract(const Value& target, const Value& v);

std::string concatenate(const Value& a, const Value& b);
std::string clip(std::string_view s);
std::string sub(std::string_view s, int start = 1, int length = 1);
std::string center(std::string_view s);
std::string center(std::string_view s, int width);

// The rules that read numbers from text and write a REAL as text.
int32_t text_to_long(std::string_view text);  // rule N
double text_to_real(std::string_view text);   // rule R
std::string real_to_text(double v);           // rule G

// Packed DECIMAL: the value rounded to d places, halves away from zero; unpacking gives text
// such as -12.50.
std::string pack_decimal(double v, int digits, int decimals);
std::string unpack_decimal(const uint8_t* bytes, int digits, int decimals);

}  // namespace vd
