#include "runtime/core/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/bytes.h"
#include "runtime/core/national.h"
#include "runtime/core/picture.h"

namespace vd {

Shape Shape::pictured(const Picture& p) {
  Shape s{Type::PicString, static_cast<uint16_t>(p.width())};
  // The shape keeps just the address, so the picture has to outlive the shape and each value made
  // with it.
  s.picture = &p;
  return s;
}

Value Value::of_byte(uint8_t v) { return Value(Shape::byte_(), std::string(1, static_cast<char>(v))); }

Value Value::of_short(int16_t v) {
  std::string b(2, '\0');
  put_i16(reinterpret_cast<uint8_t*>(b.data()), v);
  return Value(Shape::short_(), std::move(b));
}

Value Value::of_long(int32_t v) {
  std::string b(4, '\0');
  put_i32(reinterpret_cast<uint8_t*>(b.data()), v);
  return Value(Shape::long_(), std::move(b));
}

Value Value::of_real(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  std::string b(8, '\0');
  put_u64(reinterpret_cast<uint8_t*>(b.data()), bits);
  return Value(Shape::real(), std::move(b));
}

Value Value::of_text(std::string_view text) {
  text = text.substr(0, kMaxText);
  return Value(Shape::string(static_cast<int>(text.size())), std::string(text));
}

namespace {

double stored_real(const Value& v) {
  const uint64_t bits = get_u64(v.data());
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The low 64 bits of the truncated value, as a machine's truncating conversion gives them: a
// value outside the 64-bit range (or not a number) gives the "integer indefinite" pattern.
uint64_t truncated_bits(double x) {
  if (!std::isfinite(x)) return 0x8000000000000000ull;
  const double t = std::trunc(x);
  // Tested before the cast, because converting a double outside the range of int64_t is undefined
  // in C++.
  if (std::fabs(t) >= 9223372036854775808.0) return 0x8000000000000000ull;
  return static_cast<uint64_t>(static_cast<int64_t>(t));
}

// Rule L1: the low 32 bits, with bit 31 replaced by the sign of the REAL unless all are zero.
int32_t real_to_long(double x) {
  uint32_t low = static_cast<uint32_t>(truncated_bits(x));
  // The pattern for an out-of-range value has 32 zero low bits, so 1e20 ends here as 0.
  if (low == 0) return 0;
  // 3000000000.0 has the low bits 0xB2D05E00; bit 31 is cleared for the positive sign, and
  // 852516352 results.
  low = std::signbit(x) ? (low | 0x80000000u) : (low & 0x7FFFFFFFu);
  return static_cast<int32_t>(low);
}

// Rule S2: the same with the low 16 bits.
int16_t real_to_short(double x) {
  uint16_t low = static_cast<uint16_t>(truncated_bits(x));
  if (low == 0) return 0;
  low = std::signbit(x) ? static_cast<uint16_t>(low | 0x8000u) : static_cast<uint16_t>(low & 0x7FFFu);
  return static_cast<int16_t>(low);
}

// Rule S1: the low 15 bits of the LONG with bit 15 taken from bit 31.
int16_t long_to_short(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  // 40000 gives 7232 and -40000 gives -7232. Unlike the REAL rule there is no test for zero, so
  // the LONG -65536 gives -32768 where the REAL gives 0.
  return static_cast<int16_t>((u & 0x7FFFu) | ((u >> 16) & 0x8000u));
}

bool is_string_picture(const Value& v) {
  // A missing picture counts as a string picture, which keeps plain_text from dereferencing a null
  // pointer.
  return !v.shape().picture || v.shape().picture->picture_class() == PictureClass::String;
}

// The plain text of a string kind: a pictured STRING is deformatted through its picture.
std::string plain_text(const Value& v) {
  if (v.type() == Type::PicString && !is_string_picture(v)) return deformat(v.bytes(), *v.shape().picture);
  return v.bytes();
}

// The first steps of rules N and R: the first 32 characters, leading blanks moved to the end,
// trailing blanks dropped.
std::string_view number_text(std::string_view text) {
  // The cut comes before the blanks go: 30 blanks followed by 12345 read as 12.
  text = text.substr(0, 32);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t text_to_long(std::string_view text) {
  text = number_text(text);
  // Cutting at the point drops the decimals without rounding: 12.7 gives 12 and .5 gives 0.
  // Exponents are not read here, so 1e3 gives 1, where text_to_real gives 1000.
  text = text.substr(0, text.find('.'));
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;  // arithmetic modulo 2^32 keeps the low 32 bits of any longer number
  for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// Finds the extent of the number itself and hands strtod just that part, since strtod alone would
// also accept hexadecimal, inf and nan. 12abc gives 12, 1.5e without exponent digits gives 1.5,
// and a text without a digit gives 0.0.
double text_to_real(std::string_view text) {
  text = number_text(text);
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) digits = true;
    else if (text[i] == '.' && !point) point = true;
    else break;
  }
  if (!digits) return 0.0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      end = j;
    }
  }
  const std::string number(text.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

std::string real_to_text(double v) {
  if (v == 0) return "0";  // a negative zero reads as zero too
  char buf[40];
  // Fourteen digits hide the binary remainder: 0.1 + 0.2 shows as 0.3. Large values get an
  // exponent, so 100000000000000 comes out as 1e+14.
  std::snprintf(buf, sizeof buf, "%.14g", v);
  return buf;
}

// The digits are those of the value as shown (rounded to 14 significant digits), rounded to d
// places with halves away from zero, so that 2.675 packs as 2.68 just as it is shown. A value
// with more integer digits than the field holds is kept at the largest value the field can hold,
// with its sign.
std::string pack_decimal(double v, int digits, int decimals) {
  // Position 0 is the highest integer digit and position n - 1 the last decimal. With 3 integer
  // digits and 2 decimals, 2.675 has the digits 26750000000000 and exponent 0, so the field starts
  // as 00267. The 5 at weight -3 raises it to 00268, stored as the hex bytes 00 02 68, or 80 02 68
  // when negative.
  const int n = digits + decimals;
  std::string out(static_cast<size_t>(decimal_length(digits, decimals)), '\0');
  // A NaN packs as zero, since the bytes are still all null here.
  if (std::isnan(v)) return out;
  const bool negative = std::signbit(v);
  std::string field(static_cast<size_t>(n), '0');  // digit characters, integer digits first
  bool overflow = std::isinf(v);
  if (!overflow && v != 0) {
    // The 14 significant digits as printf's %.13e gives them (to_chars rounds the same way and
    // is many times faster: every record written converts its amounts here).
    char buf[40];
    const auto made = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 13);
    *made.ptr = '\0';
    std::string sig;  // the 14 significant digits
    for (const char* p = buf; *p && *p != 'e'; ++p)
      if (is_digit(*p)) sig.push_back(*p);
    const int exp = std::atoi(std::strchr(buf, 'e') + 1);  // weight of sig[0] is 10^exp
    auto digit_at_weight = [&](int w) {
      const int k = exp - w;
      return k >= 0 && k < static_cast<int>(sig.size()) ? sig[static_cast<size_t>(k)] : '0';
    };
    if (exp >= digits) {
      overflow = true;
    } else {
      for (int pos = 0; pos < n; ++pos) field[static_cast<size_t>(pos)] = digit_at_weight(digits - 1 - pos);
      if (digit_at_weight(-decimals - 1) >= '5') {
        int pos = n - 1;
        for (; pos >= 0 && field[static_cast<size_t>(pos)] == '9'; --pos) field[static_cast<size_t>(pos)] = '0';
        // The carry ran through nines up to the top: 999.995 with 3 integer digits and 2 decimals
        // becomes 999.99, not 000.00.
        if (pos < 0) overflow = true;
        else ++field[static_cast<size_t>(pos)];
      }
    }
  }
  if (overflow) field.assign(static_cast<size_t>(n), '9');
  // Byte 0: sign bit and the first digit; the rest two digits a byte, high nibble first.
  auto nibble = [&](int pos) { return pos < n ? static_cast<uint8_t>(field[static_cast<size_t>(pos)] - '0') : 0; };
  out[0] = static_cast<char>((negative ? 0x80 : 0x00) | nibble(0));
  // When n is even the last low nibble has no digit, and nibble gives 0 for it.
  for (size_t b = 1; b < out.size(); ++b) {
    const int pos = 1 + 2 * static_cast<int>(b - 1);
    out[b] = static_cast<char>((nibble(pos) << 4) | nibble(pos + 1));
  }
  return out;
}

// The caller has to supply decimal_length(digits, decimals) bytes. The hex bytes 80 12 50 with 3
// integer digits and 2 decimals read as -12.50.
std::string unpack_decimal(const uint8_t* bytes, int digits, int decimals) {
  const int n = digits + decimals;
  auto nibble = [&](int pos) {
    const uint8_t b = pos == 0 ? bytes[0] & 0x0F : bytes[1 + (pos - 1) / 2];
    const int d = pos == 0 ? b : ((pos - 1) % 2 == 0 ? b >> 4 : b & 0x0F);
    // A nibble above 9 reads as 9. to_real does the same, so the number and the text of a field
    // agree.
    return static_cast<char>('0' + (d > 9 ? 9 : d));
  };
  std::string text = (bytes[0] & 0x80) ? "-" : "";
  std::string whole;
  for (int pos = 0; pos < digits; ++pos) {
    const char c = nibble(pos);
    if (c != '0' || !whole.empty()) whole.push_back(c);
  }
  text += whole.empty() ? "0" : whole;
  if (decimals > 0) {
    text.push_back('.');
    for (int pos = digits; pos < n; ++pos) text.push_back(nibble(pos));
  }
  return text;
}

double to_real(const Value& v) {
  switch (v.type()) {
    case Type::Byte: return v.data()[0];
    case Type::Short: return get_i16(v.data());
    case Type::Long: return get_i32(v.data());
    case Type::Real: return stored_real(v);
    case Type::Decimal: {
      // Up to 15 digits the digits make an exact whole number and the division by the exact
      // power of ten rounds once, as reading the decimal text does: the same double, without
      // the text.
      const int digits = v.shape().digits, decimals = v.shape().decimals;
      if (digits + decimals > 15) return text_to_real(unpack_decimal(v.data(), digits, decimals));
      const uint8_t* b = v.data();
      int64_t whole = 0;
      for (int pos = 0; pos < digits + decimals; ++pos) {
        const int d = pos == 0 ? b[0] & 0x0F : ((pos - 1) % 2 == 0 ? b[1 + (pos - 1) / 2] >> 4 : b[1 + (pos - 1) / 2] & 0x0F);
        whole = whole * 10 + (d > 9 ? 9 : d);
      }
      double scale = 1;
      for (int i = 0; i < decimals; ++i) scale *= 10;
      const double magnitude = static_cast<double>(whole) / scale;
      return (b[0] & 0x80) ? -magnitude : magnitude;
    }
    default: return text_to_real(plain_text(v));
  }
}

int32_t to_long(const Value& v) {
  switch (v.type()) {
    case Type::Byte: return v.data()[0];
    case Type::Short: return get_i16(v.data());
    case Type::Long: return get_i32(v.data());
    case Type::Real:
    case Type::Decimal: return real_to_long(to_real(v));
    default: return text_to_long(plain_text(v));
  }
}

int16_t to_short(const Value& v) {
  switch (v.type()) {
    case Type::Byte: return v.data()[0];
    case Type::Short: return get_i16(v.data());
    case Type::Real:
    case Type::Decimal: return real_to_short(to_real(v));
    default: return long_to_short(to_long(v));
  }
}

namespace {
// Keeps the low 8 bits with no step for the sign, so 300 gives 44 and -1 gives 255.
uint8_t to_byte(const Value& v) {
  switch (v.type()) {
    case Type::Byte: return v.data()[0];
    case Type::Real:
    case Type::Decimal: return static_cast<uint8_t>(truncated_bits(to_real(v)));
    default: return static_cast<uint8_t>(to_long(v));
  }
}
}  // namespace

namespace {

// A DECIMAL of at most 14 digits holds a value that rule G writes with its own digits: the double
// nearest to it shows them again at 14 significant digits, without trailing zeros after the
// point, and in plain notation from 0.0001 up. Its text is made from the packed digits then, many
// times faster than through the double (every exported or listed amount comes here); false for
// any other DECIMAL.
bool decimal_text(const Value& v, std::string& text) {
  const int digits = v.shape().digits, decimals = v.shape().decimals;
  if (digits + decimals > 14) return false;
  const uint8_t* b = v.data();
  char whole[16], fraction[16];
  size_t whole_n = 0, fraction_n = 0, fraction_end = 0;
  for (int pos = 0; pos < digits + decimals; ++pos) {
    const int d = pos == 0 ? b[0] & 0x0F : ((pos - 1) % 2 == 0 ? b[1 + (pos - 1) / 2] >> 4 : b[1 + (pos - 1) / 2] & 0x0F);
    const char c = static_cast<char>('0' + (d > 9 ? 9 : d));
    if (pos < digits) {
      if (c != '0' || whole_n > 0) whole[whole_n++] = c;
    } else {
      fraction[fraction_n++] = c;
      if (c != '0') fraction_end = fraction_n;
    }
  }
  if (whole_n == 0 && fraction_end == 0) {
    text = "0";
    return true;
  }
  // Below 0.0001 rule G writes an exponent.
  if (whole_n == 0) {
    size_t zeros = 0;
    while (fraction[zeros] == '0') ++zeros;
    if (zeros >= 4) return false;
  }
  text.clear();
  if (b[0] & 0x80) text.push_back('-');
  if (whole_n == 0) text.push_back('0');
  else text.append(whole, whole_n);
  if (fraction_end > 0) {
    text.push_back('.');
    text.append(fraction, fraction_end);
  }
  return true;
}

}  // namespace

std::string to_text(const Value& v) {
  switch (v.type()) {
    case Type::Byte:
    case Type::Short:
    case Type::Long: return std::to_string(to_long(v));
    case Type::Decimal: {
      std::string text;
      if (decimal_text(v, text)) return text;
      return real_to_text(to_real(v));
    }
    case Type::Real: return real_to_text(to_real(v));
    default: return plain_text(v);
  }
}

Value convert(const Value& v, const Shape& target) {
  switch (target.type) {
    case Type::Byte: return Value::of_byte(to_byte(v));
    case Type::Short: return Value::of_short(to_short(v));
    case Type::Long: return Value::of_long(to_long(v));
    case Type::Real: return Value::of_real(to_real(v));
    case Type::Decimal:
      // Copying the bytes keeps all digits; a trip through pack_decimal would round them to 14
      // significant ones.
      if (v.shape() == target) return Value(target, v.bytes());
      return Value(target, pack_decimal(to_real(v), target.digits, target.decimals));
    case Type::PicString: {
      if (!target.picture) break;
      return Value(target, format(to_text(v), *target.picture));
    }
    case Type::String:
    case Type::Group: break;
  }
  std::string text = to_text(v);
  // Pads or cuts on the right, so the LONG 12345 in a STRING of 3 becomes 123.
  text.resize(target.length, ' ');
  return Value(target, std::move(text));
}

int compare_text(std::string_view a, std::string_view b) {
  const NationalBlock& nb = national_block();
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = nb.weight(static_cast<uint8_t>(a[i])), y = nb.weight(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // The shorter text counts as if filled up with blanks: AB equals AB with trailing blanks, is
  // less than AB followed by C, and is greater than AB followed by a tab. The collating weights
  // play no part from here on.
  const std::string_view rest = a.size() > b.size() ? a.substr(common) : b.substr(common);
  const size_t k = rest.find_first_not_of(' ');
  if (k == std::string_view::npos) return 0;
  // Against a blank as signed bytes: control characters and 128..255 are below it.
  const int longer_greater = static_cast<int8_t>(rest[k]) > ' ' ? 1 : -1;
  return a.size() > b.size() ? longer_greater : -longer_greater;
}

namespace {
template <typename T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
bool is_real_kind(Type t) { return t == Type::Real || t == Type::Decimal; }
}  // namespace

int compare(const Value& a, const Value& b) {
  const Type ta = a.type(), tb = b.type();
  if (is_real_kind(ta) || is_real_kind(tb)) return three_way(to_real(a), to_real(b));
  if (ta == Type::Long) {
    if (is_integer_type(tb)) return three_way(to_long(a), to_long(b));
    // Text opposite a number is read as a REAL, so the LONG 12 is less than the text 12.5, which
    // to_long would make equal.
    return three_way(to_real(a), to_real(b));
  }
  if (ta == Type::Short || ta == Type::Byte) {
    const int16_t left = to_short(a);
    if (tb == Type::Long) return three_way<int32_t>(left, to_long(b));
    if (tb == Type::Short || tb == Type::Byte) return three_way<int16_t>(left, to_short(b));
    return three_way<double>(left, to_real(b));
  }
  // Pictured strings are compared as formatted, not deformatted as to_text would give them.
  if (is_text_type(tb)) return compare_text(a.bytes(), b.bytes());
  return three_way(to_real(a), to_real(b));
}

bool truth(const Value& v) {
  // One non-blank character makes a text true, so the STRING 0 is true while the number 0 is
  // false.
  if (is_text_type(v.type())) return v.bytes().find_first_not_of(' ') != std::string::npos;
  if (v.type() == Type::Real || v.type() == Type::Decimal) return to_real(v) != 0;
  return to_long(v) != 0;
}

namespace {
Value combine(const Value& target, const Value& v, int sign) {
  const Type t = target.type();
  if (t == Type::Long) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 gives
    // -2147483648. A sign of -1 becomes 0xFFFFFFFF, and multiplying by that modulo 2^32 subtracts.
    // v is made a LONG first, so adding 2.9 adds 2.
    const uint32_t r = static_cast<uint32_t>(to_long(target)) +
                       static_cast<uint32_t>(sign) * static_cast<uint32_t>(to_long(v));
    return Value::of_long(static_cast<int32_t>(r));
  }
  if (t == Type::Short || t == Type::Byte) {
    const uint32_t a = static_cast<uint16_t>(to_short(target)), b = static_cast<uint16_t>(to_short(v));
    const uint16_t r = static_cast<uint16_t>(a + static_cast<uint32_t>(sign) * b);
    // The sum is taken in 16 bits and then narrowed to the target: BYTE 250 plus 10 is 260 and is
    // stored as 4.
    return convert(Value::of_short(static_cast<int16_t>(r)), target.shape());
  }
  // The text kinds come here too: 10 in a STRING of 4, plus 5, becomes 15 and two blanks.
  return convert(Value::of_real(to_real(target) + sign * to_real(v)), target.shape());
}
}  // namespace

Value add(const Value& target, const Value& v) { return combine(target, v, 1); }
Value subtract(const Value& target, const Value& v) { return combine(target, v, -1); }

std::string concatenate(const Value& a, const Value& b) {
  std::string s = to_text(a) + to_text(b);
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

std::string clip(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

// start counts from 1, or from the end when negative: from ABCDE, start -2 and length 3 take DE
// and pad it to three characters. A start of 0 or past the end gives blanks alone, and a negative
// start reaching before the text begins at its first character.
std::string sub(std::string_view s, int start, int length) {
  if (length < 1) length = 0;
  std::string taken;
  if (start != 0 && !s.empty()) {
    const long size = static_cast<long>(s.size());
    long pos = start < 0 ? size + start : start - 1L;
    if (pos < 0) pos = 0;
    if (pos < size) taken = std::string(s.substr(static_cast<size_t>(pos), static_cast<size_t>(length)));
  }
  // Above 255 nothing is padded, so a larger length returns just the characters that were there.
  if (static_cast<int>(taken.size()) < length && length <= static_cast<int>(kMaxText))
    taken.resize(static_cast<size_t>(length), ' ');
  return taken;
}

std::string center(std::string_view s) { return center(s, static_cast<int>(std::min(s.size(), kMaxText))); }

std::string center(std::string_view s, int width) {
  if (width < 0) width = 0;
  if (width > static_cast<int>(kMaxText)) width = static_cast<int>(kMaxText);
  // Cut to the width before the blanks are measured, so characters past it are lost even when
  // there are leading blanks that could give way.
  std::string text(s.substr(0, static_cast<size_t>(width)));
  text.resize(static_cast<size_t>(width), ' ');
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  const size_t last = text.find_last_not_of(' ');
  const int len = static_cast<int>(last - first + 1);
  // An odd spare blank goes to the left: AB in a width of 5 gives two blanks, AB and one blank.
  std::string out(static_cast<size_t>((width - len + 1) / 2), ' ');
  out += text.substr(first, static_cast<size_t>(len));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

}  // namespace vd
