/*
 * Checks drawing that is given in module units, with y counting up from the bottom, against the
 * pixels it must set. A test draws on a fresh Framebuffer and reads back pixels() for the whole
 * picture, background() for the layer without text, or texts() for the strings still showing. The
 * pixel numbers expected later rest on the mapping that the first test fixes.
 */
#include "platform/graphics/framebuffer.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics_view.h"

namespace vd::platform {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

TEST(Framebuffer, TheModuleSpaceMapsOntoTheScreenWithUpCountingFromTheBottom) {
  for (auto [x, px] : {std::pair{0, 0}, {1350, 639}, {675, 320}, {518, 245}, {-5, 0}, {2000, 639}}) EXPECT_EQ(pixel_x(x), px) << x;
  // The values fit 479 / 1000 of a pixel per unit, rounded: 725 is 347 rows above row 479, so 132.
  // Beyond the range the edge pixel is used.
  for (auto [y, py] : {std::pair{0, 479}, {1000, 0}, {725, 132}, {5, 477}, {-1, 479}}) EXPECT_EQ(pixel_y(y), py) << y;
}

TEST(Framebuffer, BoxFillCoversBothCornersAndNothingBeyond) {
  for (auto [x1, y1, x2, y2] : {std::tuple{0, 0, 518, 725}, {518, 725, 0, 0}, {0, 725, 518, 0}}) {
    Framebuffer f;
    f.box_fill(x1, y1, x2, y2, 15);
    const Image& p = f.pixels();
    // Both corners belong to the box, so column 245 and row 132 are white and the next column and
    // row stay black.
    for (auto [x, y] : {std::pair{0, 479}, {245, 479}, {0, 132}, {245, 132}}) EXPECT_EQ(p.at(x, y), kWhite) << x << "," << y;
    EXPECT_EQ(p.at(246, 479), kBlack);
    EXPECT_EQ(p.at(0, 131), kBlack);
  }
}

TEST(Framebuffer, SayStringCentresTheTextOnXWithItsFootOnY) {
  Framebuffer f;
  f.say_string(675, 920, "Valderon Card Viewer", 13, small_font());
  ASSERT_EQ(f.texts().size(), 1u);
  const ShownText& t = f.texts()[0];
  EXPECT_EQ(t.left, 320 - 80);
  EXPECT_EQ(t.width, 160);
  EXPECT_EQ(t.top + t.height - 1, pixel_y(920));
  // Ink of colour 13 inside the text's box, none outside; the background layer has none.
  int inside = 0, outside = 0;
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) {
      if (f.pixels().at(x, y) != pc_colour(13)) continue;
      const bool in = x >= t.left && x < t.left + t.width && y >= t.top && y < t.top + t.height;
      ++(in ? inside : outside);
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(f.background().at(t.left + 20, t.top + 7), kBlack);
  EXPECT_EQ(text_cell(t).row, 1);
  EXPECT_EQ(text_cell(t).column, 30);
}

TEST(Framebuffer, APictureIsScaledToFitItsBoxFromItsLowerLeftCornerKeepingItsProportions) {
  Framebuffer f;
  f.box_fill(0, 0, 518, 725, 15);
  Image card(100, 140, 0x0000FF);  // blue, the top half red
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 100; ++x) card.at(x, y) = 0xFF0000;
  f.draw_picture(15, 5, card);
  const Image& p = f.pixels();
  // The room is 232 x 344 pixels from (7, 477); the width decides: 232 x 324.
  EXPECT_EQ(p.at(7, 477), 0x0000FFu);
  EXPECT_EQ(p.at(238, 477), 0x0000FFu);
  EXPECT_EQ(p.at(7, 477 - 323), 0xFF0000u);
  EXPECT_EQ(p.at(239, 477), kWhite);
  EXPECT_EQ(p.at(7, 477 - 324), kWhite);
  EXPECT_EQ(p.at(6, 477), kWhite);
}

TEST(Framebuffer, WhatIsDrawnOverATextTakesItAway) {
  Framebuffer f;
  f.say_string(1007, 650, "Mickey Mantle", 11, small_font());
  f.say_string(1007, 575, "Company:  Topps", 14, small_font());
  // The box is 96 pixels wide and the first text 104, at 8 for each of its 13 characters, so
  // covering part of a text is enough to drop it.
  f.box_fill(900, 640, 1100, 660, 1);
  ASSERT_EQ(f.texts().size(), 1u);
  EXPECT_EQ(f.texts()[0].text, "Company:  Topps");
  f.clear();
  EXPECT_TRUE(f.texts().empty());
}

}  // namespace
}  // namespace vd::platform
