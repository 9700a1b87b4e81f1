/*
 * Checks how values are stored, converted, compared and calculated. A Shape gives the type and
 * size, a Value holds bytes in that shape, and convert makes a new Value in another shape. Many
 * tests compare the raw bytes as hex, because two encodings such as zero and negative zero can
 * mean the same number. Text, LONG and REAL readings of a value are checked against each other
 * where their rules differ.
 */
#include "runtime/core/value.h"

#include "tests/support/hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/national.h"
#include "runtime/core/picture_builder.h"

namespace vd {
namespace {

using test::hex;

Value text(const char* s) { return Value::of_text(s); }

TEST(Storage, EveryTypeIsStoredLittleEndianInItsExactBytes) {
  struct Case {
    Value value;
    Shape shape;
    // A DECIMAL starts with a sign nibble, 0 or 8, followed by one nibble for each digit.
    // DECIMAL(9,2) has 11 digits, so 12 nibbles or 6 bytes: -12.5 is 8, then 00000001250.
    const char* bytes;
  } cases[] = {
      {Value::of_long(200), Shape::byte_(), "C8"},
      {Value::of_long(-2), Shape::short_(), "FE FF"},
      {Value::of_long(0x12345678), Shape::long_(), "78 56 34 12"},
      {Value::of_real(1.0), Shape::real(), "00 00 00 00 00 00 F0 3F"},
      {Value::of_long(1959), Shape::decimal(5, 0), "00 19 59"},
      {Value::of_real(-12.5), Shape::decimal(9, 2), "80 00 00 00 12 50"},
      {Value::of_real(1234567.89), Shape::decimal(9, 2), "00 01 23 45 67 89"},
      {Value::of_real(7.5), Shape::decimal(2, 2), "00 75 00"},  // even digit count: low nibble padded
      {text("AB"), Shape::string(5), "41 42 20 20 20"},
      {text("ABCDEF"), Shape::string(3), "41 42 43"},
      {text("XY"), Shape::group(4), "58 59 20 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(convert(c.value, c.shape).bytes()), c.bytes) << c.bytes;
}

TEST(Decimal, RoundsHalvesAwayFromZeroOnTheShownValue) {
  // The double nearest 2.675 lies slightly below it, so rounding the binary value would give 2.67;
  // rounding its decimal text gives 2.68.
  for (auto [value, bytes] : std::initializer_list<std::pair<double, const char*>>{
           {2.675, "00 00 00 00 02 68"},   // shown as 2.675, so it packs as 2.68
           {-2.675, "80 00 00 00 02 68"},
           {0.125, "00 00 00 00 00 13"},
           {99.994, "00 00 00 00 99 99"},
           {999999999.995, "09 99 99 99 99 99"},  // rounding carries out of the field: the largest value
           {-0.001, "80 00 00 00 00 00"},         // a negative zero
       })
    EXPECT_EQ(hex(convert(Value::of_real(value), Shape::decimal(9, 2)).bytes()), bytes) << value;
}

TEST(Decimal, TooManyIntegerDigitsKeepsTheLargestValueWithItsSign) {
  // Five digits hold at most 99999. An overflow gives that limit rather than the low digits 23456;
  // infinity does the same, and NaN gives zero.
  EXPECT_EQ(hex(convert(Value::of_long(123456), Shape::decimal(5, 0)).bytes()), "09 99 99");
  EXPECT_EQ(hex(convert(Value::of_long(-123456), Shape::decimal(5, 0)).bytes()), "89 99 99");
  EXPECT_EQ(hex(convert(Value::of_real(INFINITY), Shape::decimal(5, 0)).bytes()), "09 99 99");
  EXPECT_EQ(hex(convert(Value::of_real(NAN), Shape::decimal(5, 0)).bytes()), "00 00 00");
}

TEST(Decimal, NegativeZeroEqualsZeroAndIsFalse) {
  // The length 6 is given because the bytes contain zeros, at which a plain C string would end.
  const Value nz(Shape::decimal(9, 2), std::string("\x80\0\0\0\0\0", 6));
  EXPECT_EQ(compare(nz, Value::of_long(0)), 0);
  EXPECT_FALSE(truth(nz));
  EXPECT_EQ(to_text(nz), "0");
}

TEST(Decimal, UnpacksToTextAndConvertsOnward) {
  const Value price = convert(Value::of_real(-12.5), Shape::decimal(9, 2));
  EXPECT_EQ(unpack_decimal(price.data(), 9, 2), "-12.50");
  EXPECT_EQ(to_text(price), "-12.5");
  EXPECT_EQ(to_long(price), -12);
  EXPECT_EQ(to_real(price), -12.5);
  EXPECT_EQ(to_text(convert(Value::of_real(12.5), Shape::decimal(9, 2))), "12.5");
  EXPECT_EQ(to_text(convert(Value::of_long(100), Shape::decimal(5, 0))), "100");
  // Same shape copies the bytes; another shape goes through REAL.
  EXPECT_EQ(hex(convert(price, Shape::decimal(9, 2)).bytes()), "80 00 00 00 12 50");
  // Going to fewer decimals rounds, so -12.5 becomes -13 here, while to_long above cuts it to -12.
  EXPECT_EQ(hex(convert(price, Shape::decimal(5, 0)).bytes()), "80 00 13");
}

// Rule G writes a DECIMAL as it writes the REAL of its value: 14 significant digits, no trailing
// zeros, an exponent below 0.0001. Every shape up to 15 digits, each with values at its edges and
// packed bytes drawn at random (nibbles above 9 included, which read as 9).
TEST(Decimal, TextIsTheTextOfItsValueAsAReal) {
  // A fixed seed draws the same bytes in every run, so a failure can be repeated.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto random_byte = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    return static_cast<uint8_t>(state >> 56);
  };
  for (int digits = 1; digits <= 12; ++digits)
    for (int decimals = 0; digits + decimals <= 15; ++decimals) {
      const Shape shape = Shape::decimal(digits, decimals);
      std::vector<Value> values;
      // Values too large for a small shape are stored as its largest value, so 1e9 in DECIMAL(1,0)
      // tests the 9.
      for (double v : {0.0, 1.0, -1.0, 0.0001, 0.00009, 0.001, -0.0001, 12.5, 100.0, 1e9, 123456789.5})
        values.push_back(convert(Value::of_real(v), shape));
      for (int i = 0; i < 200; ++i) {
        std::string bytes(static_cast<size_t>(decimal_length(digits, decimals)), '\0');
        for (char& b : bytes) b = static_cast<char>(random_byte());
        // Built straight from the bytes, since convert would write only proper digits and the odd
        // nibbles would go untested.
        values.emplace_back(shape, bytes);
      }
      for (const Value& v : values)
        EXPECT_EQ(to_text(v), real_to_text(to_real(v))) << "DECIMAL(" << digits << "," << decimals << ") "
                                                        << hex(v.bytes());
    }
}

TEST(Convert, TextToNumbers) {
  struct Case {
    const char* text;
    // The LONG reading stops at the first character that is not a digit, so "1e5" gives 1, while
    // the REAL reading takes the exponent and gives 100000.
    int32_t as_long;
    double as_real;
  } cases[] = {
      {"  42  ", 42, 42},      {"12.9", 12, 12.9},   {"-3.7", -3, -3.7},     {"1e5", 1, 100000},
      {"abc", 0, 0},           {"", 0, 0},           {"+7", 7, 7},           {"  -2.5e-1x", -2, -0.25},
      {"1.2.3", 1, 1.2},       {"$5", 0, 0},         {"1e", 1, 1},           {"\t9", 9, 9},
      {"4294967297", 1, 4294967297.0},  // beyond the LONG range: the low 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_long(text(c.text)), c.as_long) << c.text;
    EXPECT_DOUBLE_EQ(to_real(text(c.text)), c.as_real) << c.text;
  }
  // Only the first 32 characters are looked at.
  EXPECT_EQ(to_long(text("                               7")), 7);
  // One blank more moves the 7 from place 32 to place 33, so nothing but blanks is read.
  EXPECT_EQ(to_long(text("                                7")), 0);
}

TEST(Convert, RealToIntegersByTheSignRules) {
  struct Case {
    double real;
    // The fraction is cut, the low bits are kept and the sign comes from the REAL. 3e9 is
    // B2D05E00h, whose top bit would make it negative; with that bit cleared it is 32D05E00h.
    // 70000 as a SHORT is 70000 - 65536 = 4464.
    int32_t as_long;
    int16_t as_short;
    uint8_t as_byte;
  } cases[] = {
      {-2.7, -2, -2, 254}, {300.0, 300, 300, 44}, {70000, 70000, 4464, 112}, {65536, 65536, 0, 0},
      {-70000, -70000, -4464, 144}, {3e9, 0x32D05E00, 0x5E00, 0}, {1e300, 0, 0, 0}, {NAN, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_long(Value::of_real(c.real)), c.as_long) << c.real;
    EXPECT_EQ(to_short(Value::of_real(c.real)), c.as_short) << c.real;
    EXPECT_EQ(to_real(convert(Value::of_real(c.real), Shape::byte_())), c.as_byte) << c.real;
  }
}

TEST(Convert, BetweenIntegers) {
  EXPECT_EQ(to_short(Value::of_long(-1)), -1);
  EXPECT_EQ(to_long(convert(Value::of_long(-1), Shape::byte_())), 255);
  EXPECT_EQ(to_short(Value::of_byte(200)), 200);
  EXPECT_EQ(to_long(Value::of_short(-5)), -5);
  EXPECT_EQ(to_short(Value::of_long(0x00018001)), static_cast<int16_t>(0x0001));  // bit 15 from bit 31
  // The opposite case: the low word 0005h has bit 15 clear, but the LONG is negative, so the bit
  // is set and gives 8005h.
  EXPECT_EQ(to_short(Value::of_long(static_cast<int32_t>(0x80000005))), static_cast<int16_t>(0x8005));
}

TEST(Convert, NumbersToText) {
  // Fourteen significant digits are the limit: 12345678901234 just fits and stays plain, while the
  // 15 digits of 123456789012344 are rounded and need an exponent.
  for (auto [v, t] : std::initializer_list<std::pair<Value, const char*>>{
           {Value::of_long(-42), "-42"},        {Value::of_byte(7), "7"},
           {Value::of_real(2.675), "2.675"},    {Value::of_real(100), "100"},
           {Value::of_real(1.5e20), "1.5e+20"}, {Value::of_real(0.0001), "0.0001"},
           {Value::of_real(0.00001), "1e-05"},  {Value::of_real(123456789012344.0), "1.2345678901234e+14"},
           {Value::of_real(12345678901234.0), "12345678901234"}, {Value::of_real(1.0 / 3), "0.33333333333333"},
       })
    EXPECT_EQ(to_text(v), t);
  EXPECT_EQ(convert(Value::of_long(1959), Shape::string(6)).bytes(), "1959  ");
}

TEST(Compare, TypeRulesChooseTheArithmetic) {
  EXPECT_EQ(compare(text("10"), Value::of_long(9)), 1);  // a number on the right: numbers
  EXPECT_EQ(compare(text("10"), text("9")), -1);         // two strings: text
  // A number on the left is enough too: compared as text, "9" would come after "10" and give 1.
  EXPECT_EQ(compare(Value::of_long(9), text("10")), -1);
  // A BYTE is unsigned; read as signed, 200 would be -56 and come below -1.
  EXPECT_EQ(compare(Value::of_byte(200), Value::of_short(-1)), 1);
  EXPECT_EQ(compare(Value::of_short(-1), Value::of_long(70000)), -1);
  EXPECT_EQ(compare(Value::of_long(3), Value::of_real(2.5)), 1);
  EXPECT_EQ(compare(convert(Value::of_real(12.5), Shape::decimal(9, 2)), Value::of_real(12.5)), 0);
}

TEST(Compare, StringsIgnoreTrailingBlanksAndJudgeTheRestAsSignedBytes) {
  // Past the end of the shorter string the rest is compared with blanks. 01h is below a blank, and
  // C8h as a signed byte is -56, so in both cases the shorter "ABC" is the greater.
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {
      {"ABC", "ABC   ", 0}, {"ABC", "ABCD", -1}, {"ABC", std::string("ABC\x01", 4), 1},
      {"ABC", "ABC\xC8", 1}, {"ABD", "ABCZ", 1},   {"", "   ", 0},
      {"a", "B", 1},         {"\xC8", "A", 1},     // within the common part bytes are unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(text(c.a.c_str()), Value::of_text(c.b)), c.result) << c.a << "|" << c.b;
    EXPECT_EQ(compare(Value::of_text(c.b), Value::of_text(c.a)), -c.result) << c.b << "|" << c.a;
  }
}

TEST(Truth, NumbersAndStrings) {
  EXPECT_FALSE(truth(Value::of_long(0)));
  EXPECT_TRUE(truth(Value::of_short(-1)));
  // A fraction counts as true, so the test cannot go through LONG, where 0.5 becomes 0.
  EXPECT_TRUE(truth(Value::of_real(0.5)));
  EXPECT_FALSE(truth(text("   ")));
  EXPECT_FALSE(truth(text("")));
  EXPECT_TRUE(truth(text("  x")));
}

TEST(Arithmetic, WrapsByTheTargetsWidth) {
  EXPECT_EQ(to_long(add(Value::of_long(2147483647), Value::of_long(1))), -2147483647 - 1);
  // The left operand gives the type of the result. The sum wraps in 16 bits; by the LONG to SHORT
  // rule 32768 would become 0, as its bit 31 is clear.
  EXPECT_EQ(to_short(add(Value::of_short(32767), Value::of_long(1))), -32768);
  EXPECT_EQ(to_long(add(Value::of_byte(250), Value::of_long(10))), 4);
  EXPECT_EQ(to_short(subtract(Value::of_short(-32768), Value::of_short(1))), 32767);
  // 10.10 + 0.205 is 10.305, rounded to the two decimals of the left operand as 10.31.
  const Value total = add(convert(Value::of_real(10.10), Shape::decimal(9, 2)), Value::of_real(0.205));
  EXPECT_EQ(hex(total.bytes()), "00 00 00 00 10 31");
  EXPECT_EQ(to_real(subtract(Value::of_real(1.5), text("0.25"))), 1.25);
}

TEST(Strings, ConcatenateIsCutAt255) {
  EXPECT_EQ(concatenate(text("AB"), Value::of_long(12)), "AB12");
  // 250 and 10 characters make 260, of which the last five are lost.
  EXPECT_EQ(concatenate(Value::of_text(std::string(250, 'x')), text("1234567890")).size(), 255u);
}

TEST(Strings, ClipSubAndCenter) {
  EXPECT_EQ(clip("AB  "), "AB");
  EXPECT_EQ(clip("    "), "");
  // A negative start counts from the end and stops at the first character: -2 starts at "L", -9 at
  // "H". Start 0 or one past the end gives blanks, and the result is filled to the length asked
  // for; a length of zero or less gives an empty string.
  for (auto [start, length, result] : std::initializer_list<std::tuple<int, int, const char*>>{
           {2, 3, "ELL"}, {-2, 5, "LO   "}, {9, 2, "  "}, {0, 2, "  "}, {-9, 2, "HE"}, {1, 0, ""}, {3, -4, ""},
           {5, 1, "O"}})
    EXPECT_EQ(sub("HELLO", start, length), result) << start << "," << length;
  EXPECT_EQ(sub("HELLO"), "H");
  EXPECT_EQ(sub("", 1, 3), "   ");
  // Of an odd number of spare blanks the extra one goes to the left: three are split as two and
  // one.
  EXPECT_EQ(center("AB", 5), "  AB ");
  // Without a width the text keeps its own length, here 4, and only its blanks are shared out
  // anew.
  EXPECT_EQ(center("  AB"), " AB ");
  EXPECT_EQ(center("   "), "   ");
  EXPECT_EQ(center("ABCDEFG", 3), "ABC");
  EXPECT_EQ(center("A B", 6), "  A B ");
}

TEST(Strings, CaseThroughTheLetterLists) {
  // The letter lists are in a shared block, so they are put back to their starting state first.
  national_block().reset();
  EXPECT_EQ(to_upper("Smith, Ozzie 1"), "SMITH, OZZIE 1");
  EXPECT_EQ(to_lower("McGWIRE"), "mcgwire");
  EXPECT_TRUE(is_letter('q'));
  EXPECT_FALSE(is_letter('1'));
  EXPECT_FALSE(is_letter(0));
  EXPECT_EQ(to_upper("\x81"), "\x81");  // letters beyond the lists are left alone
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

TEST(PicturedString, HoldsTheFormattedTextAndReadsBackItsValue) {
  const Picture currency = pic::numeric("$5,.2").blank_when_zero().floating();
  const Shape shape = Shape::pictured(currency);
  // Ten places: the dollar sign, five digits, a comma, the point and two decimals.
  EXPECT_EQ(shape.length, 10);
  const Value shown = convert(Value::of_real(1234.5), shape);
  EXPECT_EQ(shown.bytes(), " $1,234.50");
  // The dollar sign and the comma are skipped because the shape has a picture; the plain text "$5"
  // reads as 0.
  EXPECT_EQ(to_real(shown), 1234.5);
  EXPECT_EQ(to_text(shown), "1234.5");
  EXPECT_EQ(compare(shown, Value::of_long(1234)), 1);
  EXPECT_EQ(convert(Value::of_text("12.5"), shape).bytes(), "    $12.50");
  EXPECT_EQ(convert(Value::of_long(0), shape).bytes(), std::string(10, ' '));
  // Ten blanks are stored for zero, and they still count as false.
  EXPECT_FALSE(truth(convert(Value::of_long(0), shape)));
}

}  // namespace
}  // namespace vd
