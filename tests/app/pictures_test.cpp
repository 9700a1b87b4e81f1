#include "app/pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/calendar.h"

namespace vd::app {
namespace {

// A record laid out by hand: the 24 head bytes, then the cells' characters with their kinds.
std::vector<uint8_t> record(std::vector<uint8_t> head, const std::string& chars, const std::vector<uint8_t>& kinds) {
  head.resize(Picture::kCells, 0);
  for (size_t i = 0; i < chars.size(); ++i) {
    head.push_back(static_cast<uint8_t>(chars[i]));
    head.push_back(kinds.at(i));
  }
  return head;
}

TEST(ApplicationPictures, RecordsAsLaidOutByHand) {
  // $99,999.99: currency cell, digits with a units digit at 6, comma, point at 7; blank when zero,
  // editable; number flags: currency length 1, has currency, float.
  EXPECT_EQ(PIC_CURRENCY10.record(),
            record({10, 0x18, 6, 1, 9, 7, 5, 2, 7, '.', 0, 0, 0, 0, 0, '$', 0, 0, 0, 0, 0, 0, 0x19, 0x00},
                   "$  ,   .  ", {0x09, 0x07, 0x07, 0x01, 0x07, 0x07, 0x17, 0x06, 0x07, 0x07}));
  // Sign "-" at 0, 8 integer digits blank for leading zeros but the units digit, point, 10
  // decimals; number flags: leading sign, float, fill (blank).
  std::vector<uint8_t> dbase_kinds = {0x08, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27, 0x17, 0x06};
  dbase_kinds.resize(20, 0x07);
  EXPECT_EQ(PIC_DBASE_NUMBER.record(),
            record({20, 0x10, 8, 1, 19, 18, 8, 10, 9, '.', '-', 0, 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0, 0xA8, 0x00},
                   "-        .          ", dbase_kinds));
  EXPECT_EQ(PIC_PAGE_NUMBER.record(),
            record({3, 0x10, 2, 0, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}, "   ", {0x27, 0x27, 0x17}));
  // Date format 1 with separator "/", the month's first digit flagged blank; units cell = last cell.
  EXPECT_EQ(PIC_STATUS_DATE.record(), record({8, 0x12, 7, 0, 7, 6, 1, '/'}, "  /  /  ",
                                             {0x27, 0x07, 0x02, 0x07, 0x07, 0x02, 0x07, 0x07}));
  // Time format 3: hh:mm, then the AM/PM cell and the literal "M".
  EXPECT_EQ(PIC_STATUS_TIME.record(),
            record({7, 0x03, 6, 0, 4, 4, 3, 0}, "  :  AM", {0x27, 0x07, 0x02, 0x07, 0x07, 0x0B, 0x02}));
  EXPECT_EQ(PIC_STATUS_MEMORY.record(),
            record({7, 0x14, 6, 0, 6, 6}, "   ,   ", {0x07, 0x07, 0x07, 0x02, 0x07, 0x07, 0x07}));
  EXPECT_EQ(PIC_YEAR.record(), record({4, 0x14, 3, 0, 3, 4}, "    ", {0x07, 0x07, 0x07, 0x07}));
}

TEST(ApplicationPictures, Widths) {
  for (auto [p, width] : {std::pair{&PIC_DBASE_NUMBER, 20}, {&PIC_TOTAL_VALUE, 13}, {&PIC_CARD_COUNT, 15},
                          {&PIC_CURRENCY10, 10}, {&PIC_PAGE_NUMBER, 3}, {&PIC_YEAR, 4}, {&PIC_REPORT_DATE, 21},
                          {&PIC_STATUS_DATE, 8}, {&PIC_STATUS_TIME, 7}, {&PIC_STATUS_MEMORY, 7}})
    EXPECT_EQ(p->width(), width);
}

TEST(ApplicationPictures, ShowTheirValues) {
  const std::vector<std::tuple<const Picture*, std::string, std::string>> cases = {
      {&PIC_CURRENCY10, "1234.5", " $1,234.50"},
      {&PIC_CURRENCY10, "0", "          "},
      {&PIC_TOTAL_VALUE, "9999999.99", "$9,999,999.99"},
      {&PIC_TOTAL_VALUE, "1234.5", "    $1,234.50"},
      {&PIC_TOTAL_VALUE, "10000000", "*************"},
      {&PIC_TOTAL_VALUE, "0", "             "},
      {&PIC_CARD_COUNT, "5", "              5"},
      {&PIC_CARD_COUNT, "1234567", "      1,234,567"},
      {&PIC_CARD_COUNT, "0", "               "},
      {&PIC_PAGE_NUMBER, "7", "  7"},
      {&PIC_PAGE_NUMBER, "123", "123"},
      {&PIC_YEAR, "1959", "1959"},
      {&PIC_DBASE_NUMBER, "1959", "     1959.0000000000"},
      {&PIC_DBASE_NUMBER, "12.5", "       12.5000000000"},
      {&PIC_DBASE_NUMBER, "0", "        0.0000000000"},
      {&PIC_REPORT_DATE, std::to_string(date_from(10, 5, 1959)), "October 5, 1959      "},
      {&PIC_STATUS_DATE, "36528", " 1/01/01"},
      {&PIC_STATUS_DATE, "3", "  /  /  "},
      {&PIC_STATUS_DATE, "109212", "  /  /  "},
      {&PIC_STATUS_TIME, std::to_string(time_from(0, 5, 0, 0)), "12:05AM"},
      {&PIC_STATUS_TIME, std::to_string(time_from(12, 30, 0, 0)), "12:30PM"},
      {&PIC_STATUS_TIME, std::to_string(time_from(13, 5, 0, 0)), " 1:05PM"},
      {&PIC_STATUS_MEMORY, "45000", "045,000"},
  };
  for (const auto& [p, value, shown] : cases) EXPECT_EQ(format(value, *p), shown) << value;
}

TEST(ApplicationPictures, ReadBackWhatTheyShow) {
  EXPECT_EQ(deformat(" $1,234.50", PIC_CURRENCY10), "1234.5");
  EXPECT_EQ(deformat(" -1,234.50", PIC_CURRENCY10), "-1234.5");
  EXPECT_EQ(deformat("          ", PIC_CURRENCY10), "0");
  EXPECT_EQ(deformat("1959", PIC_YEAR), "1959");
  EXPECT_EQ(deformat("12:00AM", PIC_STATUS_TIME), "1");
  EXPECT_EQ(deformat("12:00PM", PIC_STATUS_TIME), "4320001");
  EXPECT_EQ(deformat("October 5, 1959      ", PIC_REPORT_DATE), std::to_string(date_from(10, 5, 1959)));
}

}  // namespace
}  // namespace vd::app
