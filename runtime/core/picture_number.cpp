/*
 * Turns text into numbers and trims value text for the picture code. The readers work
 * independently and keep nothing between calls. The decimal reader is strict and rejects the whole
 * text at the first bad character, while the whole-number reader stops where the digits end and
 * still returns a result.
 */
#include "runtime/core/picture_number.h"

#include <cctype>

namespace vd::picture_detail {

namespace {
constexpr int kExponentLimit = 100000;  // far beyond any width; keeps the arithmetic in range

bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool read_number_text(std::string_view text, DecimalNumber& out) {
  // Cleared first so that a false return leaves a zero; the fields are filled only after the whole
  // text is accepted.
  out = DecimalNumber{};
  std::string all;  // every mantissa digit, leading zeros included
  int integer_count = -1;
  bool negative = false, seen_sign = false;
  long exponent = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      all.push_back(c);
    } else if (c == '.') {
      if (integer_count >= 0) return false;
      integer_count = static_cast<int>(all.size());
    } else if (c == '-') {
      if (seen_sign) return false;
      seen_sign = negative = true;
    } else if (c == 'E' || c == 'e') {
      ++i;
      bool exponent_negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
      if (i >= text.size()) return false;
      for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        // Testing before multiplying bounds the exponent at 99999 * 10 + 9 = 999999, however many
        // digits follow.
        if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
      }
      if (exponent_negative) exponent = -exponent;
      break;
    } else {
      return false;
    }
  }
  if (integer_count < 0) integer_count = static_cast<int>(all.size());
  size_t lead = 0;
  while (lead < all.size() && all[lead] == '0') ++lead;
  out.digits = all.substr(lead);
  if (out.digits.empty()) return true;  // zero, whatever its sign
  out.negative = negative;
  // Dropped leading zeros move the point left: "00.05" gives integer_count 2 and lead 3, so digits
  // "5" with point -1, which is 0.5 x 10^-1.
  out.point = integer_count - static_cast<int>(lead) + static_cast<int>(exponent);
  return true;
}

int32_t read_whole_number(std::string_view text) {
  // Cut before trimming, so leading blanks use up part of the 32 characters.
  text = text.substr(0, 32);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (const size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;  // wraps: a number beyond the LONG range keeps its low 32 bits
  for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Unsigned negation wraps instead of overflowing: "-4294967297" has become 1 here and ends as
  // -1.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string tidy_value_text(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty()) {
    const char c = text.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\b') break;
    text.remove_suffix(1);
  }
  return std::string(text);
}

}  // namespace vd::picture_detail
