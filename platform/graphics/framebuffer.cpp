/*
 * Points of the module's space become screen pixels here, and drawing goes into two images in
 * step. Fills and pictures are written to both, while a text's glyphs go only into the one with
 * texts, its words and pixel box being recorded beside it. Whatever is painted later drops the
 * records of the texts it touches. Filled boxes are remembered too, since a later picture takes
 * its size from the one around it, so the order of calls matters until clear forgets everything.
 */
#include "platform/graphics/framebuffer.h"

#include <algorithm>
#include <cmath>

namespace vd::platform {

// Scaling by the last pixel index keeps both edges on the screen: 0 gives 0, 675 gives 320 and
// 1350 gives 639.
int pixel_x(int x) {
  const int p = static_cast<int>(std::lround(x * (kGraphicsWidth - 1) / double(kSpaceWidth)));
  return std::clamp(p, 0, kGraphicsWidth - 1);
}

int pixel_y(int y) {
  const int p = kGraphicsHeight - 1 - static_cast<int>(std::lround(y * (kGraphicsHeight - 1) / double(kSpaceHeight)));
  return std::clamp(p, 0, kGraphicsHeight - 1);
}

void Framebuffer::clear() {
  std::fill(pixels_.pixels.begin(), pixels_.pixels.end(), 0u);
  std::fill(under_.pixels.begin(), under_.pixels.end(), 0u);
  texts_.clear();
  boxes_.clear();
}

// The edges are inclusive, and one shared pixel is enough to drop a text's whole record.
void Framebuffer::covered(int left, int top, int right, int bottom) {
  std::erase_if(texts_, [&](const ShownText& t) {
    return t.left <= right && t.left + t.width - 1 >= left && t.top <= bottom && t.top + t.height - 1 >= top;
  });
}

void Framebuffer::box_fill(int x1, int y1, int x2, int y2, int colour) {
  const int left = pixel_x(std::min(x1, x2)), right = pixel_x(std::max(x1, x2));
  const int top = pixel_y(std::max(y1, y2)), bottom = pixel_y(std::min(y1, y2));
  const uint32_t c = pc_colour(colour);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) pixels_.at(x, y) = under_.at(x, y) = c;
  covered(left, top, right, bottom);
  // Kept in module units with its corners sorted, as draw_picture compares them with its
  // unconverted point.
  boxes_.push_back({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
}

void Framebuffer::draw_picture(int x, int y, const Image& picture) {
  if (picture.width <= 0 || picture.height <= 0) return;
  Box box{0, 0, kSpaceWidth, kSpaceHeight};
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
    if (x >= it->x1 && x <= it->x2 && y >= it->y1 && y <= it->y2) {
      box = *it;
      break;
    }
  // With no box, the point (135, 100) has its far corner at (1215, 900), which leaves 512 x 384
  // pixels. A 1000 x 500 picture is then bound by the width and becomes 512 x 256. A point past
  // the box's middle leaves a room of one pixel.
  const int far_x = box.x2 - (x - box.x1), far_y = box.y2 - (y - box.y1);
  const int left = pixel_x(x), bottom = pixel_y(y);
  const int room_w = std::max(1, pixel_x(std::max(far_x, x)) - left + 1);
  const int room_h = std::max(1, bottom - pixel_y(std::max(far_y, y)) + 1);
  const bool width_decides = int64_t{room_w} * picture.height <= int64_t{room_h} * picture.width;
  const int w = std::max<int>(1, width_decides ? room_w : int64_t{picture.width} * room_h / picture.height);
  const int h = std::max<int>(1, width_decides ? int64_t{picture.height} * room_w / picture.width : room_h);
  const int top = bottom - h + 1;
  // Each pixel of the screen takes the average of the picture's pixels it covers, so a large
  // scan shrinks without losing its thin lines to the sampling.
  for (int py = 0; py < h; ++py) {
    // At least one source row is taken, so an enlarged picture repeats rows and the count divided
    // by below is never zero.
    const int sy0 = py * picture.height / h, sy1 = std::max(sy0 + 1, (py + 1) * picture.height / h);
    for (int px = 0; px < w; ++px) {
      const int sx0 = px * picture.width / w, sx1 = std::max(sx0 + 1, (px + 1) * picture.width / w);
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx) {
          const uint32_t c = picture.at(sx, sy);
          r += c >> 16, g += (c >> 8) & 0xFF, b += c & 0xFF, ++n;
        }
      const int tx = left + px, ty = top + py;
      if (tx < 0 || ty < 0 || tx >= kGraphicsWidth || ty >= kGraphicsHeight) continue;
      pixels_.at(tx, ty) = under_.at(tx, ty) =
          rgb(static_cast<uint32_t>(r / n), static_cast<uint32_t>(g / n), static_cast<uint32_t>(b / n));
    }
  }
  covered(left, top, left + w - 1, bottom);
}

void Framebuffer::say_string(int x, int y, const std::string& text, int colour, const BitmapFont& font,
                             bool centred) {
  ShownText t{text, colour & 15, 0, 0, static_cast<int>(text.size()) * font.width, font.height};
  t.left = pixel_x(x) - (centred ? t.width / 2 : 0);
  t.top = pixel_y(y) - font.height + 1;
  const uint32_t c = pc_colour(colour);
  for (size_t i = 0; i < text.size(); ++i)
    for (int row = 0; row < font.height; ++row)
      for (int column = 0; column < font.width; ++column) {
        const int px = t.left + static_cast<int>(i) * font.width + column, py = t.top + row;
        if (px < 0 || py < 0 || px >= kGraphicsWidth || py >= kGraphicsHeight) continue;
        // Only set bits are painted, so the background shows between the strokes.
        if (font.pixel(static_cast<uint8_t>(text[i]), column, row)) pixels_.at(px, py) = c;
      }
  texts_.push_back(std::move(t));
}

}  // namespace vd::platform
