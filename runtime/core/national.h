// The national-language block: 1359 bytes of tables and texts built into the program, which the
// file OPTIONS.CTL may replace at start-up. It holds the collating sequence, the letter lists,
// the month texts, the critical-error texts, the help messages and AM/PM.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

class NationalBlock {
 public:
  static constexpr size_t kSize = 1359;
  // Offsets of the block's parts.
  static constexpr size_t kCollating = 0, kUpper = 256, kLower = 307, kMonthAbbrev = 358, kMonthName = 406,
                          kAction = 562, kDuring = 570, kRead = 583, kWrite = 594, kErrorOnDisk = 605,
                          kErrorOn = 631, kDeviceErrors = 672, kChoices = 1122, kAnswers = 1266,
                          kNoHelp = 1270, kNoHelpFile = 1291, kNoHelpTopic = 1317, kAmPm = 1353;

  NationalBlock() { reset(); }
  void reset();  // the built-in block, collating sequence off

  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
  // Writable bytes: the letter maps are made again from the lists at their next use.
  std::array<uint8_t, kSize>& bytes() {
    maps_ready_ = false;
    return bytes_;
  }

  // True when the whole block came from OPTIONS.CTL: string comparison and key values then
  // translate every character through the collating sequence.
  bool collating() const { return collating_; }
  void set_collating(bool on) { collating_ = on; }
  uint8_t weight(uint8_t c) const { return collating_ ? bytes_[kCollating + c] : c; }

  // Month texts; month 0 (an invalid date) gives three blanks.
  std::string month_abbreviation(int month) const;
  std::string month_name(int month) const;
  std::string am_pm(bool pm) const;
  // A NUL-terminated text at an offset, read at most max bytes.
  std::string text_at(size_t offset, size_t max) const;

  bool is_letter(uint8_t c) const { return maps().letter[c]; }
  uint8_t to_upper(uint8_t c) const { return maps().upper[c]; }
  uint8_t to_lower(uint8_t c) const { return maps().lower[c]; }

 private:
  // The letter lists as maps over every character, made at first use (key values and case
  // conversion look up every character).
  struct Maps {
    std::array<uint8_t, 256> upper, lower;
    std::array<bool, 256> letter;
  };
  const Maps& maps() const;

  std::array<uint8_t, kSize> bytes_{};
  bool collating_ = false;
  mutable Maps maps_{};
  mutable bool maps_ready_ = false;
};

// The block the run-time uses.
NationalBlock& national_block();

// Start-up: OPTIONS.CTL from the current directory, else along PATH; a file without the signature
// word 0xA786, 0 changes nothing; only a full read switches the collating sequence on.
void load_national_block();

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
bool is_letter(uint8_t c);

}  // namespace vd
