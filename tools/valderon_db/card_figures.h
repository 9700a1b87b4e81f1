// The figures and texts of the card in the record buffer of CARDS2 as the finding and reporting
// commands read them: the year and the money fields straight from their packed digits, as whole
// numbers (a price in cents), so that sums over a million cards are exact; the text fields
// without their trailing blanks; and the comparison of texts as the card keys compare them,
// without regard to case (each character in capitals, then through the collating sequence).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/files/file_declaration.h"

namespace vd::db {

// A packed DECIMAL of `length` bytes as the whole number of all its digits (12.50 in a
// DECIMAL(9,2) is 1250). A digit nibble above 9 reads as 9, as the card table reads it.
int64_t packed_units(const uint8_t* packed, size_t length);

// The card in the buffers of CARDS2.
struct CardView {
  explicit CardView(const DeclaredFile& cards) : file(cards) {}
  const DeclaredFile& file;

  int64_t year() const;
  int64_t price_cents() const;
  int64_t value_cents() const;
  // Code page 437 bytes of a text field (a CardField) without trailing blanks.
  std::string_view text(size_t field) const;
  // The notes as one text: each row without its trailing blanks, a full row going on in the
  // next one (as the form fills them), a blank between a row that ends its line and the next.
  std::string notes() const;
  // "Able, Al", or the one of the two names that is there.
  std::string name() const;
  // The year as a person reads it: blank for 0 (no year).
  std::string year_text() const;
  // The record buffer's bytes of a field, as the record holds them.
  const uint8_t* bytes(size_t field) const;
};

// A character as the keys compare it: in capitals, then its weight in the collating sequence.
uint8_t key_fold(uint8_t c);
// Texts (code page 437) folded that way, trailing blanks removed.
std::string key_folded(std::string_view text);

// Money in cents as "1,234.50" (with commas between groups of three digits) or, for CSV and the
// other files, "1234.50".
std::string money_text(int64_t cents, bool commas);
}  // namespace vd::db
