/*
 * Checks that PCX files built in memory are read to the exact pixels, and that damaged ones are
 * refused with a reason. A table pairs a file's shape and its uncompressed line bytes with the
 * colours expected; make_pcx turns the first two into a file and read_picture must return the
 * third. One more test looks at the built bytes themselves, to prove that the table's crossing run
 * really is in the file. The refusal test starts from one good file and spoils a copy of it for
 * most of its cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/picture_file.h"
#include "tests/support/pcx_builder.h"

namespace vd::platform {
namespace {

using vd::testing::make_pcx;
using vd::testing::PcxShape;

constexpr uint32_t K = 0x000000, W = 0xFFFFFF;

struct Kind {
  const char* name;
  PcxShape shape;
  // The bytes before run-length coding, line by line and within a line plane by plane, including
  // any padding at the end of a line.
  std::vector<uint8_t> lines;
  std::vector<uint32_t> pixels;  // row by row
};

std::vector<Kind> kinds() {
  const std::vector<uint32_t> header = {0x000000, 0x112233, 0x445566, 0x778899, 0xAA0000, 0x00BB00, 0x0000CC, 0xDDDDDD,
                                        0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080};
  // In the four-plane kind the first pixel has the bits 1, 0, 1, 0 in planes 0 to 3, which makes
  // colour number 0101, or 5. Packed pixels start at the high bits, so 0x1F is colour 1 and then
  // 15. In the uncoded kind 0xC1 must be taken as a pixel value, though in a coded file it would
  // start a run of one.
  return {
      // 10 pixels across need two bytes per line; the bits past the width are ignored.
      {"1 bit", {5, 1, 1, 10, 2, 2}, {0b10100000, 0b01111111, 0xFF, 0b11000000},
       {W, K, W, K, K, K, K, K, K, W, W, W, W, W, W, W, W, W, W, W}},
      {"2 bits, CGA colours", {3, 2, 1, 4, 1, 1}, {0b00011011}, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
      {"2 bits, header palette", {5, 2, 1, 4, 1, 1, 1, false, header}, {0b11100100},
       {0x778899, 0x445566, 0x112233, 0x000000}},
      // Four planes of one bit: plane 0 is the lowest bit of the colour number.
      {"16 colours in planes, header palette", {5, 1, 4, 3, 1, 1, 1, false, header},
       {0b10000000, 0b01000000, 0b11100000, 0b00100000}, {header[0b0101], header[0b0110], header[0b1100]}},
      {"16 colours in planes, version 3 has the standard colours", {3, 1, 4, 2, 1, 1},
       {0b10000000, 0b11000000, 0b00000000, 0b01000000}, {kPcColours[0b0011], kPcColours[0b1010]}},
      {"4 colours in two planes", {5, 1, 2, 2, 1, 1, 1, false, header}, {0b10000000, 0b11000000},
       {header[3], header[2]}},
      {"4 bits packed", {5, 4, 1, 3, 1, 2, 1, false, header}, {0x1F, 0x70}, {header[1], header[15], header[7]}},
      {"8 bits with the palette at the end", {5, 8, 1, 3, 2, 4, 1, false, {}, {0x010203, 0xFFEEDD, 0x0A0B0C}},
       {0, 1, 2, 0, 2, 2, 1, 0}, {0x010203, 0xFFEEDD, 0x0A0B0C, 0x0A0B0C, 0x0A0B0C, 0xFFEEDD}},
      {"8 bits without a palette are grey", {5, 8, 1, 2, 1, 2}, {0x40, 0xC8}, {0x404040, 0xC8C8C8}},
      {"24 bits in three planes", {5, 8, 3, 2, 1, 2}, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}, {0x102030, 0x112131}},
      {"a run that goes on past the end of a line", {5, 8, 1, 3, 3, 4, 1, true, {}, {0x000000, 0x00FF00}},
       {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, {K, K, K, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}},
      {"not run-length coded", {5, 8, 1, 2, 1, 2, 0, false, {}, {0x123456, 0xC0C0C0}}, {0xC1, 0x00},
       {0x000000, 0x123456}},
  };
}

TEST(PcxReader, DecodesEveryKindPixelForPixel) {
  for (const Kind& k : kinds()) {
    const PictureRead r = read_picture(make_pcx(k.shape, k.lines));
    ASSERT_TRUE(r.ok) << k.name << ": " << r.problem;
    // Lines may be padded, so the width has to come from the header and not from the bytes per
    // line.
    EXPECT_EQ(r.image.width, k.shape.width) << k.name;
    EXPECT_EQ(r.image.height, k.shape.height) << k.name;
    EXPECT_EQ(r.image.pixels, k.pixels) << k.name;
  }
}

TEST(PcxReader, ACrossingRunReallyIsOneRunInTheFile) {
  // The index is a position in the table: a kind inserted before this one shifts it.
  const Kind k = kinds()[10];
  const std::vector<uint8_t> f = make_pcx(k.shape, k.lines);
  // 0xC4 0x00 for the first line, then one run 0xC8 0x01 for the second and the third.
  ASSERT_EQ(f.size(), 128u + 4 + 769);
  EXPECT_EQ(f[128], 0xC4);
  // The top two bits mark a run and the low six hold its length, so 0xC8 is eight bytes, two lines
  // of four.
  EXPECT_EQ(f[130], 0xC8);
}

TEST(PcxReader, RefusesWhatItCannotShow) {
  PcxShape s{5, 8, 1, 4, 2, 4};
  const std::vector<uint8_t> lines = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> whole = make_pcx(s, lines);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 128)});
  // This file has no palette at its end, so the two bytes cut off are pixel data.
  cases.push_back({"cut in the second line", std::vector<uint8_t>(whole.begin(), whole.end() - 2)});
  auto bad_kind = whole;
  bad_kind[3] = 3;  // three bits a pixel
  cases.push_back({"three bits", bad_kind});
  auto upside_down = whole;
  // Both ends count, so the width would be 0 - 5 + 1 = -4.
  upside_down[8] = 0, upside_down[9] = 0, upside_down[4] = 5;  // x_max before x_min
  cases.push_back({"no width", upside_down});
  auto short_lines = whole;
  short_lines[66] = 1;  // one byte for four 8-bit pixels
  cases.push_back({"lines too short", short_lines});
  auto huge = whole;
  // In 16 bits, 65535 - 0 + 1 would wrap to a width of 0, so the size needs a wider type.
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;  // 65536 x 65536
  cases.push_back({"too large", huge});
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o'}});
  for (const Case& c : cases) {
    const PictureRead r = read_picture(c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.problem.empty()) << c.name;
  }
  // The unspoiled file is accepted, so the refusals of its copies come from the changes made to
  // them.
  EXPECT_TRUE(read_picture(whole).ok);
}

}  // namespace
}  // namespace vd::platform
