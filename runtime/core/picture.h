// A picture: how a value is shown in a fixed number of positions, and how the shown text is read
// back. The picture record is kept exactly as the program's data lays it out: a 24-byte head and
// two bytes (character, kind) per output position. Pictures are built by the notation of
// picture_builder.h; nothing reads picture text at run time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

enum class PictureClass : uint8_t { Numeric = 0, Scientific = 1, Date = 2, Time = 3, Pattern = 4, String = 5 };

// The low four bits of a cell's kind byte.
enum class CellKind : uint8_t {
  Group = 1,         // grouping separator (the comma of 1,234)
  Literal = 2,       // literal character (date separators, the ":" of a time, letters)
  MinusLiteral = 3,  // shows its literal and accepts a minus sign when read back
  ExponentMark = 4,
  ExponentSign = 5,
  Point = 6,
  Digit = 7,
  Sign = 8,
  Currency = 9,
  BlankDigit = 10,   // starts blank, counts as a digit position for fill, never receives a digit
  AmPm = 11,         // the first letter of AM/PM
};

class Picture {
 public:
  // Offsets of the picture record's head.
  static constexpr size_t kWidth = 0, kFlags = 1, kUnitsCell = 2, kFirstDigitCell = 3, kLastDigitCell = 4,
                          kDigitCount = 5, kIntegerDigits = 6, kDecimalPlaces = 7, kPointCell = 8,
                          kPointChar = 9, kLeadSignChar = 10, kLeadSignCell = 11, kTrailSignChar = 12,
                          kTrailSignCell = 13, kFillChar = 14, kCurrency = 15, kNumberFlags = 22, kCells = 24;
  static constexpr size_t kCurrencySize = 7;

  // The flags byte: bits 0..2 the class, then these.
  static constexpr uint8_t kClassMask = 0x07, kBlankWhenZero = 0x08, kEditable = 0x10;
  // The number flags word: bits 0..2 the currency length, then these.
  static constexpr uint16_t kCurrencyLengthMask = 0x0007, kFloat = 0x0008, kHasCurrency = 0x0010,
                            kHasLeadSign = 0x0020, kHasTrailSign = 0x0040, kHasFill = 0x0080,
                            kFixed = 0x0100;
  // A cell's kind byte: the low four bits the kind, then these.
  static constexpr uint8_t kKindMask = 0x0F, kUnitsDigit = 0x10, kBlankLeadingZero = 0x20;

  Picture() = default;
  // Takes a record as laid out above; its size should be 24 + 2 x width. A shorter record is
  // read as if its missing cells were literal blanks.
  explicit Picture(std::vector<uint8_t> record) : record_(std::move(record)) {}

  const std::vector<uint8_t>& record() const { return record_; }
  int width() const { return byte(kWidth); }
  PictureClass picture_class() const { return static_cast<PictureClass>(byte(kFlags) & kClassMask); }
  uint8_t flags() const { return byte(kFlags); }
  bool blank_when_zero() const { return (byte(kFlags) & kBlankWhenZero) != 0; }
  bool editable() const { return (byte(kFlags) & kEditable) != 0; }

  int units_cell() const { return byte(kUnitsCell); }
  int first_digit_cell() const { return byte(kFirstDigitCell); }
  int last_digit_cell() const { return byte(kLastDigitCell); }
  int digit_count() const { return byte(kDigitCount); }
  int integer_digits() const { return byte(kIntegerDigits); }
  int decimal_places() const { return byte(kDecimalPlaces); }
  int format_number() const { return byte(kIntegerDigits); }  // date 1..12, time 1..4
  uint8_t separator() const { return byte(kDecimalPlaces); }  // date pictures
  int point_cell() const { return byte(kPointCell); }
  uint8_t point_char() const { return byte(kPointChar); }
  uint8_t lead_sign_char() const { return byte(kLeadSignChar); }
  int exponent_cell() const { return byte(kLeadSignChar); }  // scientific pictures
  int lead_sign_cell() const { return byte(kLeadSignCell); }
  uint8_t trail_sign_char() const { return byte(kTrailSignChar); }
  int trail_sign_cell() const { return byte(kTrailSignCell); }
  uint8_t fill_char() const { return byte(kFillChar); }
  uint16_t number_flags() const;
  int currency_length() const { return number_flags() & kCurrencyLengthMask; }
  std::string currency() const;  // the currency text, currency_length() characters

  // Cell i (0-based, below width()): its literal character, its kind and its whole kind byte.
  uint8_t cell_char(int i) const { return byte(kCells + 2 * static_cast<size_t>(i), ' '); }
  uint8_t cell_kind_byte(int i) const { return byte(kCells + 2 * static_cast<size_t>(i) + 1, 2); }
  CellKind cell_kind(int i) const { return static_cast<CellKind>(cell_kind_byte(i) & kKindMask); }
  bool is_digit_cell(int i) const { return cell_kind(i) == CellKind::Digit; }

 private:
  uint8_t byte(size_t offset, uint8_t missing = 0) const {
    return offset < record_.size() ? record_[offset] : missing;
  }
  std::vector<uint8_t> record_;
};

// The value is given as text (integers in decimal, REAL and DECIMAL as their shortest text, dates
// and times as their day number or time value); the result is exactly width() characters.
// Formatting never fails: overflow shows asterisks, an invalid date or time the bare literals.
std::string format(std::string_view value_text, const Picture& picture);

// Reads a shown text back into plain text: a number such as -1234.5, a day number or a time value.
// Anything unreadable gives "0". A string picture gives the text unchanged.
std::string deformat(std::string_view text, const Picture& picture);

// The number in free text, when no picture is given.
std::string deformat(std::string_view text);

}  // namespace vd
