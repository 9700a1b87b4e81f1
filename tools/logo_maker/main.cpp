// valderon-logo: draws the program's logo, a baseball beside the program's name, in the 16 PC
// colours, and writes it as the 16-colour PCX file KPZ.PCX (four planes of one bit, run-length
// coded line by line, the standard colours in the header), as the logo SHOW_LOGO shows.
//
//   valderon-logo OUTPUT.PCX
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_font.h"
#include "platform/graphics/image.h"

namespace {

// The logo fills the band SHOW_LOGO draws it in, 522 x 144 pixels of the screen; its width is a
// whole number of bytes a plane.
constexpr int kWidth = 528, kHeight = 144;
constexpr uint8_t kBackground = 11, kBallOutline = 8, kBall = 15, kSeam = 12, kStitch = 4, kName = 1,
                  kShadow = 8, kSubtitle = 4;

struct Canvas {
  std::vector<uint8_t> colour = std::vector<uint8_t>(kWidth * kHeight, kBackground);
  void set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) colour[static_cast<size_t>(y) * kWidth + x] = c;
  }
  void disc(double cx, double cy, double r, uint8_t c) {
    for (int y = int(cy - r); y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r); x <= int(cx + r) + 1; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
  }
  // The text in the font, each pixel of a glyph `sx` x `sy` pixels large.
  void text(int left, int top, const std::string& s, int sx, int sy, uint8_t c) {
    const vd::platform::BitmapFont& f = vd::platform::small_font();
    for (size_t i = 0; i < s.size(); ++i)
      for (int row = 0; row < f.height; ++row)
        for (int column = 0; column < f.width; ++column)
          if (f.pixel(static_cast<uint8_t>(s[i]), column, row))
            for (int dy = 0; dy < sy; ++dy)
              for (int dx = 0; dx < sx; ++dx)
                set(left + static_cast<int>(i) * f.width * sx + column * sx + dx, top + row * sy + dy, c);
  }
};

void draw_ball(Canvas& c) {
  constexpr double cx = 72, cy = 72, r = 62;
  c.disc(cx, cy, r + 2, kBallOutline);
  c.disc(cx, cy, r, kBall);
  // The two seams: arcs of circles whose centres lie outside the ball, left and right, with the
  // stitches across them.
  for (int side : {-1, 1}) {
    const double sx = cx + side * 88, sr = 70;
    for (double a = -1.2; a <= 1.2; a += 0.004) {
      const double x = sx - side * sr * std::cos(a), y = cy + sr * std::sin(a);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > (r - 3) * (r - 3)) continue;
      c.disc(x, y, 1.6, kSeam);
    }
    for (double a = -1.0; a <= 1.0; a += 0.16) {
      const double x = sx - side * sr * std::cos(a), y = cy + sr * std::sin(a);
      const double nx = -side * std::cos(a), ny = std::sin(a);  // along the radius
      for (double t = -7; t <= 7; t += 0.5) {
        // across the seam, leaning like a stitch
        const double px = x + t * (ny * 0.6 + nx * 0.8), py = y + t * (-nx * 0.6 + ny * 0.8);
        if ((px - cx) * (px - cx) + (py - cy) * (py - cy) < (r - 2) * (r - 2)) c.set(int(px), int(py), kStitch);
      }
    }
  }
}

void put16(std::vector<uint8_t>& f, size_t at, int v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> pcx(const Canvas& c) {
  constexpr int bytes_per_line = kWidth / 8;
  std::vector<uint8_t> f(128, 0);
  f[0] = 0x0A;
  f[1] = 5;
  f[2] = 1;
  f[3] = 1;
  put16(f, 8, kWidth - 1);
  put16(f, 10, kHeight - 1);
  put16(f, 12, 96);
  put16(f, 14, 96);
  for (int i = 0; i < 16; ++i) {
    f[16 + 3 * i] = static_cast<uint8_t>(vd::platform::kPcColours[i] >> 16);
    f[17 + 3 * i] = static_cast<uint8_t>(vd::platform::kPcColours[i] >> 8);
    f[18 + 3 * i] = static_cast<uint8_t>(vd::platform::kPcColours[i]);
  }
  f[65] = 4;
  put16(f, 66, bytes_per_line);
  put16(f, 68, 1);
  std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line) * 4);
  for (int y = 0; y < kHeight; ++y) {
    std::fill(line.begin(), line.end(), 0);
    for (int x = 0; x < kWidth; ++x)
      for (int p = 0; p < 4; ++p)
        if ((c.colour[static_cast<size_t>(y) * kWidth + x] >> p) & 1)
          line[static_cast<size_t>(p) * bytes_per_line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    for (size_t i = 0; i < line.size();) {
      size_t run = 1;
      while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
      if (run > 1 || line[i] >= 0xC0) f.push_back(static_cast<uint8_t>(0xC0 | run));
      f.push_back(line[i]);
      i += run;
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: valderon-logo OUTPUT.PCX\n");
    return 2;
  }
  Canvas c;
  draw_ball(c);
  c.text(153, 11, "VALDERONS", 4, 4, kShadow);
  c.text(150, 8, "VALDERONS", 4, 4, kName);
  c.text(142, 86, "A Baseball Card Database", 2, 3, kSubtitle);
  const std::vector<uint8_t> bytes = pcx(c);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "valderon-logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
