// The eight data types and the shape of a value: its type, its storage length and, for DECIMAL
// and pictured STRING, what else fixes its layout.
#pragma once

#include <cstdint>

namespace vd {

class Picture;

// The numbers are the type codes that field descriptors in data files carry (STRING 3 and
// DECIMAL 8 are the codes the card and configuration files use).
enum class Type : uint8_t {
  Long = 1,
  Real = 2,
  String = 3,
  PicString = 4,  // a STRING holding the formatted text of its value
  Byte = 5,
  Short = 6,
  Group = 7,  // a run of bytes holding other fields; handled as a STRING of its length
  Decimal = 8,
};

inline constexpr bool is_text_type(Type t) {
  return t == Type::String || t == Type::Group || t == Type::PicString;
}
inline constexpr bool is_integer_type(Type t) {
  return t == Type::Byte || t == Type::Short || t == Type::Long;
}

// Bytes of a packed DECIMAL with i integer digits and d decimals.
inline constexpr uint16_t decimal_length(int i, int d) { return static_cast<uint16_t>((i + d + 2) / 2); }

struct Shape {
  Type type = Type::String;
  uint16_t length = 0;     // storage bytes
  uint8_t digits = 0;      // DECIMAL: integer digits
  uint8_t decimals = 0;    // DECIMAL: decimal places
  const Picture* picture = nullptr;  // pictured STRING only

  static constexpr Shape byte_() { return {Type::Byte, 1}; }
  static constexpr Shape short_() { return {Type::Short, 2}; }
  static constexpr Shape long_() { return {Type::Long, 4}; }
  static constexpr Shape real() { return {Type::Real, 8}; }
  static constexpr Shape decimal(int i, int d) {
    return {Type::Decimal, decimal_length(i, d), static_cast<uint8_t>(i), static_cast<uint8_t>(d)};
  }
  static constexpr Shape string(int n) { return {Type::String, static_cast<uint16_t>(n)}; }
  static constexpr Shape group(int n) { return {Type::Group, static_cast<uint16_t>(n)}; }
  static Shape pictured(const Picture& p);

  friend bool operator==(const Shape& a, const Shape& b) = default;
};

}  // namespace vd
