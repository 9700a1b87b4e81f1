/*
 * Compares the bytes of records made by the picture builders with records laid out by hand, then
 * reads some back through the Picture accessors. A record is a head followed by two bytes per
 * cell, a character and its kind. The numeric, scientific, date, time, pattern and string builders
 * all go through the same expect_record check, although some head bytes change meaning with the
 * class of picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/picture.h"
#include "runtime/core/picture_builder.h"

namespace vd {
namespace {

// The head and the (character, kind) cells of a record, for comparing with hand-laid records.
struct Head {
  uint8_t width, flags, units, first, last, count, integers, decimals, point_cell, point_char;
  uint8_t lead_char, lead_cell, trail_char, trail_cell, fill;
  std::string currency;
  uint16_t number_flags;
};

void expect_record(const Picture& p, const Head& h, const std::string& chars, const std::vector<uint8_t>& kinds) {
  const std::vector<uint8_t>& r = p.record();
  // Fatal on purpose: the indexing below relies on this size, as the cell loop does on the two
  // size checks ahead of it.
  ASSERT_EQ(r.size(), Picture::kCells + 2u * h.width);
  EXPECT_EQ(r[0], h.width);
  EXPECT_EQ(r[1], h.flags);
  EXPECT_EQ(r[2], h.units);
  EXPECT_EQ(r[3], h.first);
  EXPECT_EQ(r[4], h.last);
  EXPECT_EQ(r[5], h.count);
  EXPECT_EQ(r[6], h.integers);
  EXPECT_EQ(r[7], h.decimals);
  EXPECT_EQ(r[8], h.point_cell);
  EXPECT_EQ(r[9], h.point_char);
  EXPECT_EQ(r[10], h.lead_char);
  EXPECT_EQ(r[11], h.lead_cell);
  EXPECT_EQ(r[12], h.trail_char);
  EXPECT_EQ(r[13], h.trail_cell);
  EXPECT_EQ(r[14], h.fill);
  // The currency field is seven bytes padded with zeros, and the padding is compared too. An
  // expected currency must not be longer than seven characters.
  std::string currency(7, '\0');
  std::copy(h.currency.begin(), h.currency.end(), currency.begin());
  EXPECT_EQ(std::string(r.begin() + 15, r.begin() + 22), currency);
  EXPECT_EQ(r[22] | (r[23] << 8), h.number_flags);
  ASSERT_EQ(chars.size(), h.width);
  ASSERT_EQ(kinds.size(), h.width);
  for (size_t i = 0; i < h.width; ++i) {
    EXPECT_EQ(r[Picture::kCells + 2 * i], static_cast<uint8_t>(chars[i])) << "cell " << i;
    EXPECT_EQ(r[Picture::kCells + 2 * i + 1], kinds[i]) << "cell " << i;
  }
}

TEST(PictureBuilder, NumericWithSignsCurrencyAndFill) {
  // $, leading sign, 4 grouped integer digits, point, 1 decimal, trailing sign: width 10.
  const Picture p = pic::numeric("$4,.1").parentheses().fill('*').fixed().blank_when_zero();
  // Cell 0 holds $, 1 the opening sign, 2 to 6 the grouped digits with the comma at 3, 7 the
  // point, 8 the decimal and 9 the closing sign. The digit count is 5, four integer digits plus
  // one decimal.
  expect_record(p, {10, 0x18, 6, 2, 8, 5, 4, 1, 7, '.', '(', 1, ')', 9, '*', "$", 0x01F9}, "$( ,   . )",
                {0x09, 0x08, 0x07, 0x01, 0x07, 0x07, 0x17, 0x06, 0x07, 0x08});
}

TEST(PictureBuilder, ScientificKeepsTheExponentCell) {
  const Picture p = pic::scientific(1, 2, 2);
  // The byte that holds the leading sign character in a numeric record holds the exponent's cell
  // here, 5. The digit count of 5 includes the two exponent digits.
  expect_record(p, {9, 0x01, 1, 1, 8, 5, 1, 2, 2, '.', 5, 0, 0, 0, 0, "", 0}, "  .  E+  ",
                {0x08, 0x17, 0x06, 0x07, 0x07, 0x04, 0x05, 0x07, 0x07});
  EXPECT_EQ(p.exponent_cell(), 5);
}

TEST(PictureBuilder, DateTimeAndPatternLayouts) {
  // In date and time records the integers byte holds the format number, and for this date the
  // decimals byte holds the separator. Only the four day and year digits are counted, not the
  // month's letters.
  expect_record(pic::date(7), {9, 0x02, 8, 0, 8, 4, 7, '-', 0, 0, 0, 0, 0, 0, 0, "", 0}, "  -   -  ",
                {0x27, 0x07, 0x02, 0x02, 0x02, 0x02, 0x02, 0x07, 0x07});
  expect_record(pic::time(4).blank_when_zero(), {8, 0x0B, 7, 0, 7, 6, 4, 0, 0, 0, 0, 0, 0, 0, 0, "", 0}, "  :  :  ",
                {0x27, 0x07, 0x02, 0x07, 0x07, 0x02, 0x07, 0x07});
  // Seven characters give six cells, because the backslash only turns the d after it into a
  // literal.
  expect_record(pic::pattern("bb-d_\\d"), {6, 0x14, 5, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0}, "  -  d",
                {0x27, 0x27, 0x02, 0x07, 0x0A, 0x02});
  expect_record(pic::string(3), {3, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0}, "   ", {0x02, 0x02, 0x02});
}

TEST(PictureBuilder, AccessorsReadTheRecord) {
  const Picture p = pic::numeric("DM3.2").leading_sign().floating();
  EXPECT_EQ(p.picture_class(), PictureClass::Numeric);
  EXPECT_EQ(p.currency(), "DM");
  EXPECT_EQ(p.currency_length(), 2);
  EXPECT_EQ(p.number_flags(), Picture::kFloat | Picture::kHasCurrency | Picture::kHasLeadSign | 2);
  EXPECT_EQ(p.lead_sign_cell(), 2);
  EXPECT_EQ(p.cell_kind(2), CellKind::Sign);
  // 1.50 fills the last four cells, and the sign and then DM float up against it, leaving two
  // blanks in front.
  EXPECT_EQ(format("-1.5", p), "  DM-1.50");
  // A record shorter than its width reads its missing cells as blank literals.
  const Picture cut(std::vector<uint8_t>{4, static_cast<uint8_t>(PictureClass::Pattern)});
  EXPECT_EQ(format("12", cut), "****");  // no digit positions
  EXPECT_EQ(format("12", Picture()), "");
}

}  // namespace
}  // namespace vd
