// Numbers of an import packed from their digits: the bytes the run-time's own packing gives for
// the same number, for numbers of every shape the card fields hold, and for a text as long as a
// field may be, which a conversion through the run-time's number text would cut.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/value.h"
#include "tools/valderon_db/card_rows.h"

namespace vd::db {
namespace {

TEST(PackDigits, GivesTheBytesOfTheRunTimesPacking) {
  const struct {
    const char* text;
    int digits, decimals;
    double value;
  } cases[] = {
      {"0", 9, 2, 0},           {"-0", 9, 2, 0},        {"-0.00", 5, 0, 0},          {"1954", 5, 0, 1954},
      {"99999", 5, 0, 99999},   {"1.5", 9, 2, 1.5},     {"-12.25", 9, 2, -12.25},    {"+7", 9, 2, 7},
      {".5", 9, 2, 0.5},        {"5.", 9, 2, 5},        {"999999999.99", 9, 2, 999999999.99},
      {"000120.10", 9, 2, 120.1}, {"-0.01", 9, 2, -0.01}, {"123456789", 9, 2, 123456789},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pack_digits(c.text, c.digits, c.decimals), pack_decimal(c.value, c.digits, c.decimals)) << c.text;
  const std::string long_text = std::string(4000, '0') + "12.5";
  EXPECT_EQ(pack_digits(long_text, 9, 2), pack_decimal(12.5, 9, 2));
}

}  // namespace
}  // namespace vd::db
