// Tests: the pictures a program wrote to a terminal, read back as pixels: kitty graphics (the
// chunks of the last image sent, base64 of RGB or RGBA) and sixels (one DCS string, with its
// colour registers) and iTerm2 inline files (a TIFF). What a shape looks like on the screen is measured on them with `extent`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vd::testing {

struct PixelPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row; 0 where nothing was drawn
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline std::string base64_bytes(std::string_view s) {
  auto value = [](char ch) -> int {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    return ch == '+' ? 62 : ch == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char ch : s) {
    const int v = value(ch);
    if (v < 0) continue;  // padding
    acc = ((acc << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// The last kitty image transmitted in `bytes` (from its a=T chunk on), with the keys of its
// first chunk (s, v: pixels; c, r: the cells it covers, when given).
struct KittyPicture {
  PixelPicture picture;
  std::map<std::string, std::string> keys;
};
inline KittyPicture kitty_picture(std::string_view bytes) {
  KittyPicture k;
  size_t at = bytes.rfind("\x1b_Ga=T");
  if (at == std::string_view::npos) return k;
  std::string data;
  for (bool first = true; at != std::string_view::npos; first = false) {
    const size_t end = bytes.find("\x1b\\", at);
    if (end == std::string_view::npos) break;
    const std::string_view chunk = bytes.substr(at + 3, end - at - 3);
    const size_t semi = chunk.find(';');
    const std::string_view control = chunk.substr(0, semi);
    bool more = false;
    for (size_t i = 0; i < control.size();) {
      size_t comma = control.find(',', i);
      if (comma == std::string_view::npos) comma = control.size();
      const std::string_view kv = control.substr(i, comma - i);
      const size_t eq = kv.find('=');
      if (eq != std::string_view::npos) {
        if (first) k.keys[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
        if (kv.substr(0, eq) == "m") more = kv.substr(eq + 1) == "1";
      }
      i = comma + 1;
    }
    if (semi != std::string_view::npos) data += base64_bytes(chunk.substr(semi + 1));
    if (!more) break;
    at = bytes.find("\x1b_G", end);
  }
  const int w = k.keys.count("s") ? std::stoi(k.keys["s"]) : 0, h = k.keys.count("v") ? std::stoi(k.keys["v"]) : 0;
  const size_t bpp = k.keys["f"] == "24" ? 3 : 4;
  if (w <= 0 || h <= 0 || data.size() < static_cast<size_t>(w) * h * bpp) return k;
  k.picture = {w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  for (size_t i = 0; i < k.picture.pixels.size(); ++i) {
    const auto b = [&](size_t n) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i * bpp + n])); };
    k.picture.pixels[i] = (b(0) << 16) | (b(1) << 8) | b(2);
  }
  return k;
}

// The pixels of a sixel string (ESC P ... q ... ESC \), as large as its raster attributes say.
inline PixelPicture sixel_picture(std::string_view dcs) {
  PixelPicture p;
  size_t i = dcs.find('q');
  if (i == std::string_view::npos) return p;
  ++i;
  auto number = [&] {
    int n = 0;
    while (i < dcs.size() && dcs[i] >= '0' && dcs[i] <= '9') n = n * 10 + (dcs[i++] - '0');
    return n;
  };
  std::map<int, uint32_t> colours;
  uint32_t colour = 0;
  int x = 0, band = 0;
  auto put = [&](int bits, int count) {
    for (int c = 0; c < count; ++c, ++x)
      for (int b = 0; b < 6; ++b)
        if ((bits >> b) & 1) {
          const int y = band * 6 + b;
          if (x < p.width && y < p.height) p.pixels[static_cast<size_t>(y) * p.width + x] = colour;
        }
  };
  while (i < dcs.size() && dcs[i] != '\x1b') {
    const char ch = dcs[i];
    if (ch == '"') {  // raster attributes: Pan;Pad;Ph;Pv
      ++i;
      int v[4] = {0, 0, 0, 0};
      for (int n = 0; n < 4; ++n) {
        v[n] = number();
        if (i < dcs.size() && dcs[i] == ';') ++i;
      }
      p.width = v[2];
      p.height = v[3];
      p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0);
    } else if (ch == '#') {  // a colour register: chosen, or set in RGB percentages
      ++i;
      const int reg = number();
      if (i < dcs.size() && dcs[i] == ';') {
        int v[4] = {0, 0, 0, 0};
        for (int n = 0; n < 4 && i < dcs.size() && dcs[i] == ';'; ++n) {
          ++i;
          v[n] = number();
        }
        auto c8 = [](int percent) { return static_cast<uint32_t>((percent * 255 + 50) / 100); };
        colours[reg] = (c8(v[1]) << 16) | (c8(v[2]) << 8) | c8(v[3]);
      }
      colour = colours[reg];
    } else if (ch == '!') {  // a repeat
      ++i;
      const int count = number();
      if (i < dcs.size()) put(dcs[i++] - '?', count);
    } else if (ch == '$') {
      x = 0;
      ++i;
    } else if (ch == '-') {
      x = 0;
      ++band;
      ++i;
    } else if (ch >= '?' && ch <= '~') {
      put(ch - '?', 1);
      ++i;
    } else {
      ++i;
    }
  }
  return p;
}

// The pixels of an iTerm2 inline file (ESC ] 1337 ; File = ... : base64 BEL): an uncompressed
// little-endian TIFF of 8-bit RGB or RGBA strips, as libchafa writes it.
inline PixelPicture iterm_picture(std::string_view bytes) {
  PixelPicture p;
  const size_t at = bytes.find("\x1b]1337;File="), colon = bytes.find(':', at);
  if (at == std::string_view::npos || colon == std::string_view::npos) return p;
  const size_t end = bytes.find('\a', colon);
  const std::string f = base64_bytes(bytes.substr(colon + 1, end == std::string_view::npos ? end : end - colon - 1));
  auto u16 = [&](size_t o) { return o + 2 <= f.size() ? uint32_t(uint8_t(f[o])) | uint32_t(uint8_t(f[o + 1])) << 8 : 0u; };
  auto u32 = [&](size_t o) { return o + 4 <= f.size() ? u16(o) | u16(o + 2) << 16 : 0u; };
  if (f.size() < 8 || f.compare(0, 4, std::string("II*\0", 4)) != 0) return p;
  const size_t ifd = u32(4);
  uint32_t width = 0, height = 0, samples = 3, strips = 0, strip_count = 0;
  for (uint32_t n = u16(ifd), e = 0; e < n; ++e) {
    const size_t o = ifd + 2 + 12 * e;
    const uint32_t tag = u16(o), type = u16(o + 2), count = u32(o + 4);
    const uint32_t value = type == 3 ? u16(o + 8) : u32(o + 8);
    if (tag == 256) width = value;
    if (tag == 257) height = value;
    if (tag == 277) samples = value;
    if (tag == 273) strips = value, strip_count = count;
  }
  if (width == 0 || height == 0 || width > 10000 || height > 10000 || strip_count == 0) return p;
  p = {int(width), int(height), std::vector<uint32_t>(size_t(width) * height)};
  size_t pixel = 0;
  for (uint32_t s = 0; s < strip_count && pixel < p.pixels.size(); ++s) {
    size_t o = strip_count == 1 ? strips : u32(strips + 4 * s);
    // Each strip runs until the next begins (or the pixels are all there).
    const size_t next = s + 1 < strip_count ? u32(strips + 4 * (s + 1)) : f.size();
    for (; o + samples <= next && o + samples <= f.size() && pixel < p.pixels.size(); o += samples)
      p.pixels[pixel++] = uint32_t(uint8_t(f[o])) << 16 | uint32_t(uint8_t(f[o + 1])) << 8 | uint8_t(f[o + 2]);
  }
  return p;
}

// The smallest rectangle holding every pixel `wanted` says yes to; empty (right < left) for none.
struct Extent {
  int left = 0, top = 0, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
inline Extent extent(const PixelPicture& p, const std::function<bool(uint32_t)>& wanted) {
  Extent e{p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (wanted(p.at(x, y))) {
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
      }
  return e;
}

// Reddish: red well above green and blue (a red shape after scaling and colour reduction).
inline bool reddish(uint32_t c) {
  const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
  return r > 128 && g < r / 2 && b < r / 2;
}

}  // namespace vd::testing
