#include "platform/text_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace vd::platform {
namespace {

TEST(TextCharset, UtfEightIsChosenByItsNamesAndEverythingElseIs437) {
  struct Case {
    const char* value;
    TextCharset charset;
  } cases[] = {{nullptr, TextCharset::Cp437}, {"", TextCharset::Cp437},      {"UTF-8", TextCharset::Utf8},
               {"utf-8", TextCharset::Utf8},  {"Utf8", TextCharset::Utf8},    {"437", TextCharset::Cp437},
               {"CP437", TextCharset::Cp437}, {"UTF-16", TextCharset::Cp437}, {"UTF-8 ", TextCharset::Cp437}};
  for (const Case& c : cases) EXPECT_EQ(text_charset(c.value), c.charset) << (c.value ? c.value : "(not set)");
}

// Accents, box lines and the other bytes from 0x80 up become their characters; what lies below
// (the printer's control codes among it) passes as it is.
TEST(TextCharset, UtfEightConvertsTheUpperHalfAndPassesTheLowerHalf) {
  const std::string cp437 = "Pe\xA4" "a \xB3\xC4\xFE \x1b\x0f\x12\f\r\n\x01\x7f";
  EXPECT_EQ(in_charset(cp437, TextCharset::Cp437), cp437);
  EXPECT_EQ(in_charset(cp437, TextCharset::Utf8), "Peña │─■ \x1b\x0f\x12\f\r\n\x01\x7f");
}

}  // namespace
}  // namespace vd::platform
