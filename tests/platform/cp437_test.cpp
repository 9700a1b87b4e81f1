/*
 * Checks the code page 437 conversions in both directions, byte by byte and for whole UTF-8
 * strings.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace vd::platform {
namespace {

TEST(Cp437, EveryByteMakesTheRoundTrip) {
  // Byte 0 is left out: it reads as a space, which goes back to 0x20.
  for (int b = 1; b < 256; ++b) {
    const auto back = unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp437, KnownGlyphs) {
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
  EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437_to_unicode(0xDB), U'\u2588');
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
}

TEST(Cp437, TextsBothWays) {
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB Caf\x82"), "╔═╗ Café");
  EXPECT_EQ(utf8_to_cp437("╔═╗ Café"), "\xC9\xCD\xBB Caf\x82");
  EXPECT_EQ(utf8_to_cp437("\n\t"), "\n\t");  // control characters stay themselves
  EXPECT_EQ(utf8_to_cp437("€ x"), "? x");    // not in the code page
  EXPECT_EQ(utf8_to_cp437("a\xC3"), "a?");   // cut-off sequence
  // E2 and A1 each become a question mark; the 28 between them is a plain parenthesis and
  // survives.
  EXPECT_EQ(utf8_to_cp437("\xE2\x28\xA1"), "?(?");
}

}  // namespace
}  // namespace vd::platform
