// The graphics module's screen: 640 x 480 pixels in the 16 PC colours (and the true colours of a
// picture), addressed in the module's own space: 0..1350 across, 0..1000 up from the bottom.
// Texts are kept beside the pixels as well as drawn: a terminal that shows the screen with
// symbols writes them as real text in the cells their positions map to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_font.h"
#include "platform/graphics/image.h"

namespace vd::platform {

inline constexpr int kGraphicsWidth = 640, kGraphicsHeight = 480;
inline constexpr int kSpaceWidth = 1350, kSpaceHeight = 1000;

// A point of the module's space as a pixel (x from the left, y from the top), clamped to the screen.
int pixel_x(int x);
int pixel_y(int y);

// One SAYSTRING: the text (code page 437), its colour and the pixel box it was drawn in.
struct ShownText {
  std::string text;
  int colour = 15;
  int left = 0, top = 0, width = 0, height = 0;
};

class Framebuffer {
 public:
  Framebuffer() : pixels_(kGraphicsWidth, kGraphicsHeight) {}

  void clear();
  // A filled rectangle between two corners (in either order), both included.
  void box_fill(int x1, int y1, int x2, int y2, int colour);
  // The picture scaled, its proportions kept, to the largest size that fits between its lower-
  // left corner (x, y) and the opposite margin of the filled box it is drawn in (the box that
  // holds the point, drawn last; the whole screen when there is none), as far from that box's
  // upper-right corner as the point is from its lower-left one.
  void draw_picture(int x, int y, const Image& picture);
  // The text in the font, its middle (or, not centred, its start) at x and its foot at y.
  void say_string(int x, int y, const std::string& text, int colour, const BitmapFont& font, bool centred = true);

  const Image& pixels() const { return pixels_; }      // with the texts drawn
  const Image& background() const { return under_; }   // without the texts
  const std::vector<ShownText>& texts() const { return texts_; }

 private:
  struct Box {
    int x1, y1, x2, y2;
  };
  void covered(int left, int top, int right, int bottom);  // texts under new pixels are gone
  Image pixels_;
  Image under_{kGraphicsWidth, kGraphicsHeight};
  std::vector<ShownText> texts_;
  std::vector<Box> boxes_;
};

}  // namespace vd::platform
