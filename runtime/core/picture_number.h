// The small readers that formatting and deformatting share: the number text of numeric and
// scientific pictures, whole numbers (day numbers and time values), and the tidying of a value
// text before it is formatted. Internal to the picture code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::picture_detail {

// A decimal number as significant digits: value = 0.digits x 10^point. digits has no leading
// zeros; an empty digit string is zero.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  int point = 0;
  bool is_zero() const { return digits.empty(); }
};

// Reads the number text of numeric and scientific pictures: digits, one ".", one "-" anywhere
// before the exponent, and "E" or "e" with an optional sign and digits. Returns false (and a
// zero) for any other character, a second point or a second sign.
bool read_number_text(std::string_view text, DecimalNumber& out);

// A whole number as the day numbers and time values are read: the first 32 characters, blanks
// around it ignored, cut at the first point, an optional sign and digits; no digits is 0; the
// low 32 bits of a number beyond the LONG range.
int32_t read_whole_number(std::string_view text);

// A value text before formatting: leading blanks moved to the end, then trailing blanks, tabs,
// carriage returns, line feeds and backspaces removed.
std::string tidy_value_text(std::string_view text);

}  // namespace vd::picture_detail
