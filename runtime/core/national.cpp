/*
 * Builds the default table of texts, letter lists and collating weights, lets OPTIONS.CTL
 * overwrite it, and answers lookups from it. The block is one flat byte array addressed by fixed
 * offsets, so built-in and loaded contents are read by the same code. Case conversion and letter
 * tests go through maps derived from the letter lists at first use and dropped when the bytes are
 * handed out for writing. All callers share the instance behind national_block(), so loading
 * changes results for the whole program.
 */
#include "runtime/core/national.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/regular_file.h"
#include "runtime/core/bytes.h"

namespace vd {

namespace {

// Copies no terminator and checks no bounds: the text must fit its slot, and the NUL after it
// comes from the zero fill in reset().
void put_text(std::array<uint8_t, NationalBlock::kSize>& b, size_t offset, std::string_view text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}

const char* const kMonthAbbrevs[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDeviceErrors[9] = {"General failure",  "Printer off-line",
                                      "File allocation table", "Memory image corrupt",
                                      "Write to write protected disk", "Device not ready",
                                      "CRC data error", "Sector not found", "Printer out of paper"};
const char* const kChoices[4] = {"(A)bort  - End this program!", "(I)gnore - Error is not important",
                                 "(R)etry  - After correcting error", "(F)ail   - Return error to program"};

}  // namespace

void NationalBlock::reset() {
  // The writes below go straight to bytes_, not through bytes(), so the maps must be marked stale
  // here.
  maps_ready_ = false;
  bytes_.fill(0);
  // Identity weights: each character sorts by its own code until a file replaces them.
  for (int c = 0; c < 256; ++c) bytes_[kCollating + c] = static_cast<uint8_t>(c);
  put_text(bytes_, kUpper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  put_text(bytes_, kLower, "abcdefghijklmnopqrstuvwxyz");
  for (int m = 0; m < 12; ++m) {
    put_text(bytes_, kMonthAbbrev + 4 * m, kMonthAbbrevs[m]);
    put_text(bytes_, kMonthName + 13 * m, kMonthNames[m]);
  }
  put_text(bytes_, kAction, "Action:");
  put_text(bytes_, kDuring, " during ");
  put_text(bytes_, kRead, "read");
  put_text(bytes_, kWrite, "write");
  put_text(bytes_, kErrorOnDisk, "Error on disk ");
  put_text(bytes_, kErrorOn, "Error on ");
  // The vd:: is needed because inside the class the plain name means the offset constant, not the
  // table of texts.
  for (int i = 0; i < 9; ++i) put_text(bytes_, kDeviceErrors + 50 * i, vd::kDeviceErrors[i]);
  for (int i = 0; i < 4; ++i) put_text(bytes_, kChoices + 36 * i, vd::kChoices[i]);
  // These four bytes fill their slot (1266 to 1269) with no NUL; the next text starts at 1270, so
  // a read here must be limited to 4.
  put_text(bytes_, kAnswers, "ARIF");
  put_text(bytes_, kNoHelp, "No help is available");
  put_text(bytes_, kNoHelpFile, "Help file cannot be found");
  put_text(bytes_, kNoHelpTopic, "No help for this topic can be found");
  put_text(bytes_, kAmPm, "AM");
  put_text(bytes_, kAmPm + 3, "PM");
  collating_ = false;
}

// Stops at the first NUL, after max bytes or at the block's end, so a loaded slot without a NUL
// still ends.
std::string NationalBlock::text_at(size_t offset, size_t max) const {
  std::string s;
  for (size_t i = 0; i < max && offset + i < kSize && bytes_[offset + i] != 0; ++i)
    s.push_back(static_cast<char>(bytes_[offset + i]));
  return s;
}

std::string NationalBlock::month_abbreviation(int month) const {
  if (month < 1 || month > 12) return "   ";
  // Slots are 4 bytes: month 3 reads at 358 + 8 = 366 and gives "MAR".
  return text_at(kMonthAbbrev + 4 * (month - 1), 4);
}

std::string NationalBlock::month_name(int month) const {
  if (month < 1 || month > 12) return "   ";
  return text_at(kMonthName + 13 * (month - 1), 13);
}

std::string NationalBlock::am_pm(bool pm) const { return text_at(kAmPm + (pm ? 3 : 0), 3); }

// The letter lists are NUL padded; a NUL never counts as a letter. A character found in the
// lower-case list becomes the one at the same place of the upper-case list, and the reverse.
const NationalBlock::Maps& NationalBlock::maps() const {
  // Writing through a reference kept from an earlier bytes() call does not mark the maps stale;
  // call bytes() again for each change.
  if (maps_ready_) return maps_;
  for (int c = 0; c < 256; ++c) {
    maps_.upper[static_cast<size_t>(c)] = maps_.lower[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    maps_.letter[static_cast<size_t>(c)] = false;
  }
  for (size_t i = 51; i-- > 0;) {  // the first place of a character in a list wins
    const uint8_t up = bytes_[kUpper + i], low = bytes_[kLower + i];
    if (up) maps_.letter[up] = true;
    if (low) maps_.letter[low] = true;
  }
  // Counting down makes the earliest place write last, so it overwrites later duplicates.
  for (size_t i = 51; i-- > 0;) {
    const uint8_t up = bytes_[kUpper + i], low = bytes_[kLower + i];
    // A letter whose partner place is NUL maps to itself.
    if (low) maps_.upper[low] = up ? up : low;
  }
  for (size_t i = 51; i-- > 0;) {
    const uint8_t up = bytes_[kUpper + i], low = bytes_[kLower + i];
    if (up) maps_.lower[up] = low ? low : up;
  }
  maps_ready_ = true;
  return maps_;
}

NationalBlock& national_block() {
  // Constructed at the first call, which runs reset(), so the built-in contents are in place
  // before any file is read.
  static NationalBlock block;
  return block;
}

namespace {

// The caller must close the returned file; null means it was found nowhere.
FILE* open_options_file() {
  if (FILE* f = platform::fopen_regular_file("OPTIONS.CTL")) return f;
  const char* path = std::getenv("PATH");
  if (!path) return nullptr;
  std::string_view rest(path);
  while (!rest.empty()) {
    // Either character ends an entry: "/a:/b;/c" gives /a, /b and /c.
    const size_t sep = rest.find_first_of(":;");
    std::string dir(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    // An empty entry would otherwise become "/OPTIONS.CTL", in the root directory.
    if (dir.empty()) continue;
    if (FILE* f = platform::fopen_regular_file(dir + "/OPTIONS.CTL")) return f;
  }
  return nullptr;
}

}  // namespace

void load_national_block() {
  FILE* f = open_options_file();
  if (!f) return;
  uint8_t head[4];
  if (std::fread(head, 1, 4, f) == 4 && get_u16(head) == 0xA786 && get_u16(head + 2) == 0) {
    NationalBlock& block = national_block();
    // A short file replaces only the leading bytes it holds; the rest keep their earlier contents
    // and collating stays off.
    const size_t got = std::fread(block.bytes().data(), 1, NationalBlock::kSize, f);
    block.set_collating(got == NationalBlock::kSize);
  }
  std::fclose(f);
}

// Maps byte by byte, so the length never changes and characters outside the lists pass through.
std::string to_upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(national_block().to_upper(static_cast<uint8_t>(c)));
  return s;
}

std::string to_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(national_block().to_lower(static_cast<uint8_t>(c)));
  return s;
}

bool is_letter(uint8_t c) { return national_block().is_letter(c); }

}  // namespace vd
