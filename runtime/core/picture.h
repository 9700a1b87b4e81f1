// A picture: how a value is shown in a fixed number of positions, and how the shown text is read
// back. The picture record is kept exactly as the program's data lays it out: a 24-byte head and
// two bytes (character, kind) per output position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

enum class PictureClass : uint8_t { Numeric = 0, Scientific = 1, Date = 2, Time = 3, Pattern = 4, String = 5 };

class Picture {
 public:
  // Offsets of the picture record's head.
  static constexpr size_t kWidth = 0, kFlags = 1, kUnitsCell = 2, kFirstDigitCell = 3, kLastDigitCell = 4,
                          kDigitCount = 5, kIntegerDigits = 6, kDecimalPlaces = 7, kPointCell = 8,
                          kPointChar = 9, kLeadSignChar = 10, kLeadSignCell = 11, kTrailSignChar = 12,
                          kTrailSignCell = 13, kFillChar = 14, kCurrency = 15, kNumberFlags = 22, kCells = 24;

  Picture() = default;
  // Takes a record as laid out above; its size must be 24 + 2 x width.
  explicit Picture(std::vector<uint8_t> record) : record_(std::move(record)) {}

  const std::vector<uint8_t>& record() const { return record_; }
  int width() const { return record_.empty() ? 0 : record_[kWidth]; }
  PictureClass picture_class() const { return static_cast<PictureClass>(record_[kFlags] & 0x07); }

 private:
  std::vector<uint8_t> record_;
};

// The value is given as text (integers in decimal, REAL and DECIMAL as their shortest text, dates
// and times as their day number or time value); the result is exactly width() characters.
std::string format(std::string_view value_text, const Picture& picture);

// Reads a shown text back into plain text: a number such as -1234.5, a day number or a time value.
std::string deformat(std::string_view text, const Picture& picture);

// The number in free text, when no picture is given.
std::string deformat(std::string_view text);

}  // namespace vd
