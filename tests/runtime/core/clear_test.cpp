/*
 * Checks the bytes clear leaves in a place: the empty value for 0, the highest for a positive
 * number and the lowest for a negative one. Single shapes are compared byte by byte, then the
 * extremes as values. Groups, constants and pictured strings follow, where clear works through
 * members, leaves the data alone or formats the result.
 */
#include "runtime/core/clear.h"

#include "tests/support/hex.h"
#include "runtime/core/picture_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

using test::hex;

// The bytes start as 5A, which is in none of the expected results, so a byte that clear misses
// shows up.
std::string cleared(const Shape& shape, int n) {
  std::string bytes(shape.length, '\x5A');
  clear(Place::memory(shape, reinterpret_cast<uint8_t*>(bytes.data())), n);
  return hex(bytes);
}

TEST(Clear, EveryTypeToEmptyHighestAndLowest) {
  // Numbers are stored low byte first, so 01 80 is -32767, not -32768. A decimal keeps its sign in
  // the first half byte, 0 or 8, and a digit in each of the others.
  struct Case {
    Shape shape;
    const char *empty, *highest, *lowest;
  } cases[] = {
      {Shape::string(3), "20 20 20", "FF FF FF", "00 00 00"},
      {Shape::byte_(), "00", "FF", "00"},
      {Shape::short_(), "00 00", "FF 7F", "01 80"},
      {Shape::long_(), "00 00 00 00", "FF FF FF 7F", "01 00 00 80"},
      {Shape::real(), "00 00 00 00 00 00 00 00", "B0 FF FF FF FF FF EF 7F", "B0 FF FF FF FF FF EF FF"},
      {Shape::decimal(5, 0), "00 00 00", "09 99 99", "89 99 99"},
      {Shape::decimal(9, 2), "00 00 00 00 00 00", "09 99 99 99 99 99", "89 99 99 99 99 99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleared(c.shape, 0), c.empty) << c.empty;
    EXPECT_EQ(cleared(c.shape, 1), c.highest) << c.highest;
    EXPECT_EQ(cleared(c.shape, -5), c.lowest) << c.lowest;
  }
}

TEST(Clear, ExtremesOrderAsValues) {
  std::string low(2, '\0');
  clear(Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(low.data())), -1);
  // -32768 still sorts below the lowest value clear writes for a SHORT.
  EXPECT_EQ(compare(Value::of_short(-32768), Value(Shape::short_(), low)), -1);
  std::string high(20, '\0');
  clear(Place::memory(Shape::string(20), reinterpret_cast<uint8_t*>(high.data())), 1);
  // FF must sort above '~' (7E), which holds only if characters compare as unsigned.
  EXPECT_EQ(compare(Value::of_text("~~~~~~~~~~~~~~~~~~~~"), Value(Shape::string(20), high)), -1);
  std::string dec(3, '\0');
  clear(Place::memory(Shape::decimal(5, 0), reinterpret_cast<uint8_t*>(dec.data())), 1);
  EXPECT_EQ(to_long(Value(Shape::decimal(5, 0), dec)), 99999);
}

TEST(Clear, GroupClearsEveryMemberAndArrayElement) {
  // NAME takes bytes 0 to 3, YEAR 4 to 6, and the three LINES of 2 bytes 7 to 12, which makes the
  // 13 bytes of the group.
  const FieldDef fields[] = {{"NAME", Shape::string(4), 0}, {"YEAR", Shape::decimal(5, 0), 4},
                             {"LINES", Shape::string(2), 7, 3}};
  Group g(fields, 13);
  clear(g, 0);
  EXPECT_EQ(hex(g.whole().bytes()), "20 20 20 20 00 00 00 20 20 20 20 20 20");
  clear(g, -1);
  EXPECT_EQ(hex(g.whole().bytes()), "00 00 00 00 89 99 99 00 00 00 00 00 00");
}

TEST(Clear, ConstantsAreLeftUnchanged) {
  const uint8_t constant[2] = {7, 0};
  // The call comes back without a halt; a write would have turned the 7 into 0.
  clear(Place::constant(Shape::short_(), constant), 0);
  EXPECT_EQ(constant[0], 7);
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

TEST(Clear, PicturedStringShowsTheFillFormatted) {
  const Picture count = pic::pattern("ddd,ddd");
  // Seven bytes, one for each character of the pattern, the comma included.
  std::string bytes(7, 'x');
  const Place p = Place::memory(Shape::pictured(count), reinterpret_cast<uint8_t*>(bytes.data()));
  clear(p, 0);
  EXPECT_EQ(bytes, "000,000");  // blanks read as no digits: zero, leading zeros shown
  const Picture name = pic::string(4);
  std::string text(4, 'x');
  clear(Place::memory(Shape::pictured(name), reinterpret_cast<uint8_t*>(text.data())), 1);
  EXPECT_EQ(text, "\xFF\xFF\xFF\xFF");
}

}  // namespace
}  // namespace vd
