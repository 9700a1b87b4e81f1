/*
 * Checks the text that format produces from a value and a picture, for each class of picture.
 * Tables of value and expected text go through expect_formats, which also requires the result to
 * fill the picture's width exactly. Values are passed as text, with dates and times given as
 * serial numbers. A number that does not fit becomes asterisks, while a date or time out of range
 * shows only the picture's literals. One test edits the global national block and has to restore
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/calendar.h"
#include "runtime/core/national.h"
#include "runtime/core/picture.h"
#include "runtime/core/picture_builder.h"

namespace vd {
namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

void expect_formats(const Picture& p, const Cases& cases) {
  for (const auto& [value, shown] : cases) {
    const std::string out = format(value, p);
    EXPECT_EQ(out, shown) << "value \"" << value << "\"";
    // The width holds for overflow and blank results too, so a screen field is always covered
    // completely.
    EXPECT_EQ(out.size(), static_cast<size_t>(p.width())) << value;
  }
}

TEST(NumericPicture, FormatsCurrencyOfWidth10) {
  const Picture p = pic::numeric("$5,.2").blank_when_zero().floating();
  expect_formats(p, {{"1234.5", " $1,234.50"},
                     {"12.5", "    $12.50"},
                     {"0.5", "     $0.50"},
                     {"0", "          "},
                     {"123456", "**********"},
                     {"99999.99", "$99,999.99"},
                     {"99999.995", "**********"},  // rounds to 100000.00
                     {"0.004", "          "},      // rounds to zero, blank when zero
                     {"-12.5", "    $12.50"}});    // no sign cell: shown without a sign
}

TEST(NumericPicture, RoundsHalfUpOnTheValueText) {
  // 2.675 as a REAL is a little below 2.675, but its value text is 2.675.
  expect_formats(pic::numeric("5.2"), {{"2.675", "    2.68"}, {"2.674", "    2.67"}, {"", "    0.00"}});
  // Rounding can add a digit: 99.96 becomes 100.0, which fits three integer digits but not two, so
  // the second picture shows asterisks.
  expect_formats(pic::numeric("3.1"), {{"99.96", "100.0"}, {"99.94", " 99.9"}});
  expect_formats(pic::numeric("2.1"), {{"99.96", "****"}});
}

TEST(NumericPicture, ReadsOnlyPlainNumberText) {
  expect_formats(pic::numeric("5"), {{"  42  ", "   42"},
                                     {"1e3", " 1000"},
                                     {"15e-1", "    2"},
                                     {"12-", "   12"},
                                     {"1,234", "    0"},  // a comma makes the text zero
                                     {"+5", "    0"},
                                     {"1.2.3", "    0"},
                                     {"--5", "    0"},
                                     {"abc", "    0"}});
}

TEST(NumericPicture, NumbersBelowOne) {
  // Without decimals: a positive zero shown as its units digit, or rounded up to 1.
  expect_formats(pic::numeric("3"), {{"0.4", "  0"}, {"-0.4", "  0"}, {"0.5", "  1"}});
  expect_formats(pic::numeric("3").blank_when_zero(), {{"0.4", "   "}, {"0.5", "  1"}});
  expect_formats(pic::numeric("1.2"), {{"0.15", "0.15"}, {"1.5e-1", "0.15"}});
  // No integer digits: the point is the number's first position.
  expect_formats(pic::numeric(".2"), {{"0.5", ".50"}, {"1.5", "***"}});
  // The currency takes the place the "0" would need.
  expect_formats(pic::numeric("$.2").floating(), {{"0.25", "$.25"}});
}

TEST(NumericPicture, LeadingAndTrailingSigns) {
  expect_formats(pic::numeric("5.2").leading_sign().floating(),
                 {{"-12.5", "   -12.50"}, {"12.5", "    12.50"}, {"-99999", "-99999.00"}});
  // Without float the sign stays in the first cell and the blanks lie between it and the number.
  expect_formats(pic::numeric("5.2").leading_sign(), {{"-12.5", "-   12.50"}, {"12.5", "    12.50"}});
  expect_formats(pic::numeric("5.2").trailing_sign(), {{"-12.5", "   12.50-"}, {"12.5", "   12.50 "}});
  expect_formats(pic::numeric("$5.2").leading_sign().floating(), {{"-12.5", "   $-12.50"}, {"7", "     $7.00"}});
}

TEST(NumericPicture, Parentheses) {
  expect_formats(pic::numeric("5,.2").parentheses().floating(),
                 {{"-1234.5", " (1,234.50)"}, {"12.5", "     12.50 "}, {"-0.5", "     (0.50)"}});
  // Without float or fill the separators left of the number keep their literal.
  expect_formats(pic::numeric("5,.2").parentheses(), {{"-12.5", "(  , 12.50)"}});
}

TEST(NumericPicture, FillCharacter) {
  // The fill also replaces the unused comma, while $ stays in the first cell: 12.5 needs four
  // asterisks before it.
  expect_formats(pic::numeric("$5,.2").fill('*'),
                 {{"12.5", "$****12.50"}, {"1234.5", "$*1,234.50"}, {"0.5", "$*****0.50"}});
  expect_formats(pic::numeric("5,.2").parentheses().fill('*'), {{"-12.5", "(****12.50)"}});
}

TEST(NumericPicture, FixedModeKeepsSignAndCurrencyInPlace) {
  const Picture p = pic::numeric("$5,.2").leading_sign().fixed();
  // Fixed mode blanks the comma left of the number but does not move $ or the sign next to the
  // digits.
  expect_formats(p, {{"-12.5", "$-    12.50"}, {"12.5", "$     12.50"}, {"0.5", "$      0.50"}});
}

TEST(NumericPicture, GroupsStayWithoutFloatOrFill) {
  expect_formats(pic::numeric("5,"), {{"12", "  , 12"}, {"12345", "12,345"}});
}

TEST(NumericPicture, DbaseNumberOfWidth20) {
  const Picture p = pic::numeric("8.10").leading_sign('-').leading_zeros_blank().fill(' ').floating();
  // The width of 20 is one sign, eight integer digits, the point and ten decimals. Nine integer
  // digits therefore overflow, and a zero still shows its units digit although leading zeros are
  // blank.
  expect_formats(p, {{"1959", "     1959.0000000000"},
                     {"12.5", "       12.5000000000"},
                     {"0", "        0.0000000000"},
                     {"-12.5", "      -12.5000000000"},
                     {"123456789", "********************"}});
}

TEST(ScientificPicture, Formats) {
  // Rounding can change the exponent: 9.996 rounds to 10.00 and is shown as 1.00E+01. An exponent
  // of 150 doesn't fit two digits, and text that is no number gives blanks, not the zero a numeric
  // picture shows.
  expect_formats(pic::scientific(1, 2, 2), {{"1234.5", " 1.23E+03"},
                                            {"-0.00012", "-1.20E-04"},
                                            {"0", " 0.00E+00"},
                                            {"9.996", " 1.00E+01"},
                                            {"1.5e+20", " 1.50E+20"},
                                            {"1e150", "*********"},
                                            {"abc", "         "}});
  expect_formats(pic::scientific(0, 3, 2), {{"1234.5", " .123E+04"}, {"-1234.5", "-.123E+04"}});
  // Three integer digits turn 12345 into 123.45E+02, rounded half up to 123.5.
  expect_formats(pic::scientific(3, 1, 2).leading_zeros_blank(), {{"0", "   0.0E+00"}, {"12345", " 123.5E+02"}});
}

TEST(DatePicture, StatusLineFormat1) {
  // Valid days run from 4 to 109211, so 3 and 109212 fall just outside. A fraction is cut off, not
  // rounded: 36528.7 is still day 36528.
  expect_formats(pic::date(1), {{"36528", " 1/01/01"}, {"3", "  /  /  "}, {"109212", "  /  /  "},
                                {"0", "  /  /  "}, {"36528.7", " 1/01/01"}, {"  36528", " 1/01/01"}});
  // Only zero is blanked; another invalid day such as 3 still shows the slashes.
  expect_formats(pic::date(1).blank_when_zero(), {{"0", "        "}, {"3", "  /  /  "}});
}

TEST(DatePicture, AllTwelveFormats) {
  const std::string oct5 = std::to_string(date_from(10, 5, 1959));
  const std::string jan9 = std::to_string(date_from(1, 9, 2005));
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {1, "10/05/59", " 1/09/05"},          {2, "10/05/1959", " 1/09/2005"},
      {3, "OCT  5, 1959", "JAN  9, 2005"},  {4, "October 5, 1959      ", "January 9, 2005      "},
      {5, " 5/10/59", " 9/01/05"},          {6, " 5/10/1959", " 9/01/2005"},
      {7, " 5-OCT-59", " 9-JAN-05"},        {8, " 5-OCT-1959", " 9-JAN-2005"},
      {9, "59/10/05", "05/01/09"},          {10, "1959/10/05", "2005/01/09"},
      {11, "591005", "050109"},             {12, "19591005", "20050109"},
  };
  for (const auto& [fmt, first, second] : cases) {
    const Picture p = pic::date(fmt);
    EXPECT_EQ(format(oct5, p), first) << "format " << fmt;
    EXPECT_EQ(format(jan9, p), second) << "format " << fmt;
  }
}

TEST(DatePicture, Format4LaysOutNameDayAndYear) {
  const Picture p = pic::date(4);
  ASSERT_EQ(p.width(), 21);
  EXPECT_EQ(format(std::to_string(date_from(12, 25, 2000)), p), "December 25, 2000    ");
  EXPECT_EQ(format(std::to_string(date_from(5, 1, 1901)), p), "May 1, 1901          ");
  // The separator takes the place of the comma and the blank after it, so the text is one
  // character shorter and gets one more blank of padding.
  EXPECT_EQ(format(std::to_string(date_from(10, 5, 1959)), pic::date(4).separator(' ')), "October 5 1959       ");
  EXPECT_EQ(format("2", p), std::string(15, ' ') + ",     ");  // not a date: the bare literals
}

TEST(DatePicture, MonthTextsComeFromTheNationalBlock) {
  NationalBlock& nb = national_block();
  // Names occupy 13 bytes each starting with January, so October is entry 9. The slot is cleared
  // first so that nothing of the old name can remain after the new one.
  uint8_t* octobre = nb.bytes().data() + NationalBlock::kMonthName + 13 * 9;
  const std::string name = "Octobre";
  std::fill(octobre, octobre + 13, 0);
  std::copy(name.begin(), name.end(), octobre);
  EXPECT_EQ(format(std::to_string(date_from(10, 5, 1959)), pic::date(4)), "Octobre 5, 1959      ");
  // The block is shared by the whole process; without this reset later tests would see the changed
  // month.
  nb.reset();
}

TEST(TimePicture, StatusLineFormat3) {
  // The temporary strings live until the end of the full statement, so their c_str() pointers stay
  // valid during the call.
  expect_formats(pic::time(3), {{std::to_string(time_from(0, 5, 0, 0)).c_str(), "12:05AM"},
                                {std::to_string(time_from(12, 30, 0, 0)).c_str(), "12:30PM"},
                                {std::to_string(time_from(13, 5, 0, 0)).c_str(), " 1:05PM"},
                                {std::to_string(time_from(9, 0, 59, 99)).c_str(), " 9:00AM"},
                                {"0", "  :  AM"},
                                {"8640001", "  :  AM"}});
  expect_formats(pic::time(3).blank_when_zero(), {{"0", "       "}});
}

TEST(TimePicture, Formats124) {
  const std::string midnight = "1", five_past = std::to_string(time_from(0, 5, 0, 0));
  const std::string half_nine = std::to_string(time_from(9, 30, 0, 0));
  const std::string late = std::to_string(time_from(13, 5, 9, 50)), nine_s = std::to_string(time_from(0, 0, 9, 0));
  // Midnight shows as 24:00, while five past is hour 0. Format 2 pads the hour with a zero where
  // format 1 leaves a blank.
  expect_formats(pic::time(1), {{midnight.c_str(), "24:00"}, {five_past.c_str(), " 0:05"}, {half_nine.c_str(), " 9:30"}});
  expect_formats(pic::time(2), {{midnight.c_str(), "2400"}, {five_past.c_str(), "0005"}, {half_nine.c_str(), "0930"}});
  expect_formats(pic::time(4),
                 {{midnight.c_str(), "24:00:00"}, {late.c_str(), "13:05:09"}, {nine_s.c_str(), " 0:00:09"}});
}

TEST(PatternPicture, Formats) {
  // Only the whole part is shown and the sign is lost: 12.9 gives 000,012 and -5 gives 000,005.
  // Seven digits don't fit six positions.
  expect_formats(pic::pattern("ddd,ddd"), {{"45000", "045,000"},
                                           {"0", "000,000"},
                                           {"1234567", "*******"},
                                           {"12.9", "000,012"},
                                           {"1.5e3", "001,500"},
                                           {"1e-3", "000,000"},
                                           {"-5", "000,005"}});
  // Blanking looks at the whole part, so 0.4 counts as zero.
  expect_formats(pic::pattern("ddd,ddd").blank_when_zero(), {{"0", "       "}, {"0.4", "       "}});
  expect_formats(pic::pattern("dddd"), {{"1959", "1959"}, {"7", "0007"}});
  // Every run of digit positions starts its own leading zeros.
  expect_formats(pic::pattern("bbb-dddd"), {{"1234567", "123-4567"}, {"45", "   -0045"}});
  // The backslash makes the last d a literal, leaving the two b positions for the digit.
  expect_formats(pic::pattern("(bb)\\d"), {{"7", "( 7)d"}});
}

TEST(StringPicture, CopiesAndPads) {
  // Text is left-aligned: it is padded or cut on the right, and its leading blanks are kept.
  expect_formats(pic::string(5), {{"AB", "AB   "}, {"ABCDEFG", "ABCDE"}, {"  x ", "  x  "}});
}

}  // namespace
}  // namespace vd
