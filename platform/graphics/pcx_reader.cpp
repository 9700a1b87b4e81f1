// The PCX reader. A PCX file is a 128-byte header, the picture's lines top to bottom (each line
// one run of bytes per plane, run-length coded as a whole, so a run may go on past the end of a
// line into the next), and for 8-bit pictures a 256-colour palette after the marker byte 12.
#include <algorithm>

#include "platform/graphics/picture_file.h"

namespace vd::platform {

namespace {

constexpr size_t kHeaderSize = 128;

uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

PictureRead refused(const char* why) {
  PictureRead r;
  r.problem = why;
  return r;
}

// The CGA's second palette (black, cyan, magenta, white), for 2-bit files without their own.
constexpr uint32_t kCgaColours[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};

}  // namespace

PictureRead read_pcx(std::span<const uint8_t> b) {
  if (b.size() < kHeaderSize || b[0] != 0x0A) return refused("not a PCX file");
  const int version = b[1], encoding = b[2], bits = b[3];
  const int x_min = u16(b, 4), y_min = u16(b, 6), x_max = u16(b, 8), y_max = u16(b, 10);
  const int planes = b[65], bytes_per_line = u16(b, 66);
  if (encoding > 1) return refused("unknown PCX coding");
  if (x_max < x_min || y_max < y_min) return refused("no picture in the PCX file");
  const int width = x_max - x_min + 1, height = y_max - y_min + 1;
  const bool known = (bits == 1 && planes >= 1 && planes <= 4) || (bits == 2 && planes == 1) ||
                     (bits == 4 && planes == 1) || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
  if (!known) return refused("unknown kind of PCX file");
  if (int64_t{width} * height > kMaxPicturePixels) return refused("picture too large");
  if (bytes_per_line * 8 < width * bits) return refused("PCX lines too short");

  // Decode the whole stream of lines at once.
  const size_t line_bytes = static_cast<size_t>(bytes_per_line) * planes;
  const size_t total = line_bytes * static_cast<size_t>(height);
  const size_t data_bytes = b.size() - kHeaderSize;
  if (total > data_bytes * (encoding ? 63 : 1)) return refused("truncated PCX file");
  std::vector<uint8_t> data(total);
  size_t at = kHeaderSize, out = 0;
  if (encoding == 0) {
    std::copy_n(b.begin() + kHeaderSize, total, data.begin());
    at += total;
    out = total;
  }
  while (out < total && at < b.size()) {
    const uint8_t c = b[at++];
    if (c >= 0xC0) {
      if (at >= b.size()) break;
      const size_t n = std::min<size_t>(c & 0x3F, total - out);
      std::fill_n(data.begin() + static_cast<ptrdiff_t>(out), n, b[at++]);
      out += n;
    } else {
      data[out++] = c;
    }
  }
  if (out < total) return refused("truncated PCX file");

  // The colours.
  uint32_t palette[256];
  for (int i = 0; i < 16; ++i) palette[i] = rgb(b[16 + 3 * i], b[17 + 3 * i], b[18 + 3 * i]);
  const bool header_palette = version != 3 && std::any_of(b.begin() + 16, b.begin() + 64, [](uint8_t v) { return v; });
  if (bits == 1 && planes == 1) {
    palette[0] = 0x000000, palette[1] = 0xFFFFFF;
  } else if (bits == 2 && !header_palette) {
    std::copy(std::begin(kCgaColours), std::end(kCgaColours), palette);
  } else if ((bits == 1 || bits == 4) && !header_palette) {
    std::copy(std::begin(kPcColours), std::end(kPcColours), palette);
  } else if (bits == 8 && planes == 1) {
    const size_t tail = b.size() >= 769 ? b.size() - 769 : 0;
    const bool has_palette = b.size() >= kHeaderSize + 769 && tail >= at && b[tail] == 0x0C;
    for (int i = 0; i < 256; ++i)
      palette[i] = has_palette ? rgb(b[tail + 1 + 3 * i], b[tail + 2 + 3 * i], b[tail + 3 + 3 * i])
                               : rgb(i, i, i);
  }

  PictureRead r;
  r.ok = true;
  r.image = Image(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = data.data() + static_cast<size_t>(y) * line_bytes;
    for (int x = 0; x < width; ++x) {
      uint32_t colour;
      if (bits == 8 && planes >= 3) {
        colour = rgb(line[x], line[bytes_per_line + x], line[2 * bytes_per_line + x]);
      } else if (bits == 8) {
        colour = palette[line[x]];
      } else if (bits == 1) {
        int index = 0;
        for (int p = 0; p < planes; ++p)
          index |= ((line[p * bytes_per_line + x / 8] >> (7 - x % 8)) & 1) << p;
        colour = palette[index];
      } else {  // 2 or 4 bits packed in one plane
        const int per_byte = 8 / bits;
        const int shift = (per_byte - 1 - x % per_byte) * bits;
        colour = palette[(line[x / per_byte] >> shift) & ((1 << bits) - 1)];
      }
      r.image.at(x, y) = colour;
    }
  }
  return r;
}

}  // namespace vd::platform
