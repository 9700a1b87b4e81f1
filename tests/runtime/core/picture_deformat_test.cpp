/*
 * Checks deformat, which turns text laid out by a picture, or free text, back into a plain value.
 * Most tests pass a picture and a table of text and expected value to expect_deformats. Dates and
 * times come back as serial numbers, for which the day and at helpers build the expected strings,
 * and unusable input gives 0. The last test sends values through format and then deformat and
 * expects them unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/calendar.h"
#include "runtime/core/picture.h"
#include "runtime/core/picture_builder.h"

namespace vd {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

void expect_deformats(const Picture& p, const Cases& cases) {
  for (const auto& [text, plain] : cases) EXPECT_EQ(deformat(text, p), plain) << "text \"" << text << "\"";
}

std::string day(int m, int d, int y) { return std::to_string(date_from(m, d, y)); }
// Times count hundredths of a second from 1 at midnight, so noon is 12 * 360000 + 1 = 4320001 and
// 0 is left to mean no time.
std::string at(int h, int m, int s = 0) { return std::to_string(time_from(h, m, s, 0)); }

TEST(NumericDeformat, CurrencyOfWidth10) {
  const Picture p = pic::numeric("$5,.2").blank_when_zero().floating();
  expect_deformats(p, {{" $1,234.50", "1234.5"},
                       {" -1,234.50", "-1234.5"},  // a minus typed at a digit position
                       {" $1,-34.50", "-134.5"},
                       {"          ", "0"},
                       {"    $12.50", "12.5"},
                       {"     $0.50", "0.5"},
                       {" $1,234.00", "1234"},
                       {"$99,999.99", "99999.99"},
                       {"**********", "0"},
                       {"   $0.00  ", "0"}});
}

TEST(NumericDeformat, SignPositions) {
  expect_deformats(pic::numeric("5,.2").parentheses().floating(), {{" (1,234.50)", "-1234.5"}, {"     12.50 ", "12.5"}});
  expect_deformats(pic::numeric("5.2").trailing_sign(), {{"   12.50-", "-12.5"}, {"   12.50 ", "12.5"}});
  const Picture dbase = pic::numeric("8.10").leading_sign('-').leading_zeros_blank().fill(' ').floating();
  // The minus is accepted both next to the digits, where a floating sign is shown, and in the
  // fixed sign cell at the far left.
  expect_deformats(dbase, {{"      -12.5000000000", "-12.5"}, {"-      12.5000000000", "-12.5"},
                           {"     1959.0000000000", "1959"}, {"        0.0000000000", "0"}});
  // A separator position also takes the minus sign.
  expect_deformats(pic::numeric("5,"), {{"12-345", "-12345"}});
}

TEST(NumericDeformat, LiteralThatAcceptsMinus) {
  // A trailing cell turned into a literal "C" that takes the minus sign when read back.
  std::vector<uint8_t> rec = Picture(pic::numeric("3").trailing_sign()).record();
  // The picture has three digit cells, so cell 3 was the trailing sign. Its character byte is
  // replaced here and its kind byte on the next line.
  rec[Picture::kCells + 2 * 3] = 'C';
  rec[Picture::kCells + 2 * 3 + 1] = static_cast<uint8_t>(CellKind::MinusLiteral);
  // With the sign entries cleared from the head, the minus can be recognised only through the kind
  // of the cell.
  rec[Picture::kNumberFlags] = rec[Picture::kTrailSignChar] = rec[Picture::kTrailSignCell] = 0;
  const Picture p(rec);
  EXPECT_EQ(format("12", p), " 12C");
  expect_deformats(p, {{" 12C", "12"}, {" 12-", "-12"}});
}

TEST(ScientificDeformat, KeepsTheExponent) {
  // Trailing zeros of the mantissa are dropped but the exponent keeps its two digits; a zero
  // mantissa gives plain 0.
  expect_deformats(pic::scientific(1, 2, 2),
                   {{" 1.23E+03", "1.23E+03"}, {"-1.20E-04", "-1.2E-04"}, {" 0.00E+00", "0"}, {"         ", "0"}});
  expect_deformats(pic::scientific(0, 3, 2), {{"-.123E+04", "-0.123E+04"}});
}

TEST(DateDeformat, ByFormat) {
  const std::string oct5 = day(10, 5, 1959);
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {1, " 1/01/01", "36528"}, {1, "10/05/59", oct5},     {1, "10-5-1959", oct5},   {1, "2/29/00", "0"},
      {1, "13/01/59", "0"},     {1, "        ", "0"},      {2, "10/05/1959", oct5},  {3, "OCT  5, 1959", oct5},
      {3, "oct 5 59", oct5},    {3, "XYZ 5 59", "0"},      {4, "October 5, 1959", oct5},
      {4, "  october 5, 1959", oct5}, {4, "Oct 5, 1959", "0"}, {5, " 5/10/59", oct5},
      {6, " 5/10/1959", oct5},  {7, " 5-OCT-59", oct5},    {8, " 5-Oct-1959", oct5}, {9, "59/10/05", oct5},
      {10, "1959/10/05", oct5}, {11, "591005", oct5},      {12, "19591005", oct5},   {12, "19000229", "0"},
  };
  for (const auto& [fmt, text, plain] : cases)
    EXPECT_EQ(deformat(text, pic::date(fmt)), plain) << "format " << fmt << " text \"" << text << "\"";
}

TEST(TimeDeformat, ByFormat) {
  expect_deformats(pic::time(3), {{"12:00AM", "1"},
                                  {"12:00PM", "4320001"},
                                  {" 1:05PM", at(13, 5)},
                                  {" 1:05pm", at(1, 5)},  // only a capital P is afternoon
                                  {"12:30am", at(0, 30)},
                                  {" 9:15", at(9, 15)},
                                  {"       ", "0"}});
  // Midnight is read from 24:00 as 1, while 00:00 gives 0, the value for no time.
  expect_deformats(pic::time(1), {{"24:00", "1"}, {"00:00", "0"}, {" 9:30", at(9, 30)}, {"25:00", "0"}, {" 9:60", "0"}});
  expect_deformats(pic::time(2), {{"0930", at(9, 30)}, {"2400", "1"}, {"0000", "0"}});
  expect_deformats(pic::time(4), {{"13:05:09", at(13, 5, 9)}, {"24:00:00", "1"}, {" 0:00:09", at(0, 0, 9)}});
}

TEST(PatternDeformat, DigitPositions) {
  // Each d position yields a digit, with 0 standing in for a blank or a letter: 1x2,3 4 reads as
  // 102304. Blank b positions yield nothing, though a picture made only of them still gives 0.
  expect_deformats(pic::pattern("ddd,ddd"), {{"045,000", "045000"}, {"       ", "000000"}, {"1x2,3 4", "102304"}});
  expect_deformats(pic::pattern("bbb-dddd"), {{"   -0045", "0045"}, {"123-4567", "1234567"}});
  expect_deformats(pic::pattern("bbbb"), {{"    ", "0"}, {"  12", "12"}});
}

TEST(StringDeformat, TextIsTheValue) { EXPECT_EQ(deformat(" AB  ", pic::string(5)), " AB  "); }

TEST(FreeTextDeformat, ExtractsTheNumber) {
  // Leading zeros go but trailing decimals stay. A minus counts only ahead of the digits, and an E
  // only after some.
  for (const auto& [text, plain] : Cases{{"$1,234.50", "1234.50"},
                                         {"-12", "-12"},
                                         {"abc", "0"},
                                         {"", "0"},
                                         {"12-", "12"},
                                         {"0.5", "0.5"},
                                         {".5", "0.5"},
                                         {"-.5", "-0.5"},
                                         {"1e5", "1E5"},
                                         {"1e-5", "1E-5"},
                                         {"007", "7"},
                                         {"-0", "0"},
                                         {"x-3.5y", "-3.5"},
                                         {"E5", "5"}})
    EXPECT_EQ(deformat(text), plain) << "text \"" << text << "\"";
}

TEST(Deformat, ReadsBackWhatFormatShows) {
  const Picture currency = pic::numeric("$7,.2").leading_sign().floating();
  // Written without trailing zeros, since deformat strips them: 1234.5 is shown as 1,234.50 and
  // comes back as 1234.5.
  for (const char* v : {"1234.5", "-99.01", "0.07", "9999999.99", "-1"})
    EXPECT_EQ(deformat(format(v, currency), currency), v) << v;
  // 4 and 109211 are the first and last valid days; 36527 and 36528 are the two sides of the turn
  // from 1900 to 1901.
  const std::vector<int32_t> all_years = {4, 36527, 36528, 57989, 109211};
  const std::vector<int32_t> nineteen_hundreds = {date_from(1, 1, 1900), 36528, 57989, date_from(12, 31, 1999)};
  for (int fmt = 1; fmt <= 12; ++fmt)
    for (int32_t d : fmt % 2 == 1 && fmt != 3 ? nineteen_hundreds : all_years)  // two-digit years mean 19yy
      EXPECT_EQ(deformat(format(std::to_string(d), pic::date(fmt)), pic::date(fmt)), std::to_string(d))
          << "format " << fmt << " day " << d;
  for (int fmt = 1; fmt <= 4; ++fmt)
    for (int32_t t : {1, 60001, 4320001, time_from(23, 59, 0, 0)})
      EXPECT_EQ(deformat(format(std::to_string(t), pic::time(fmt)), pic::time(fmt)), std::to_string(t))
          << "format " << fmt << " time " << t;
}

}  // namespace
}  // namespace vd
