// Small PCX files for tests: a header with the fields a test names, the lines as given (every
// plane of a line, line after line), run-length coded line by line or as one stream, and an
// optional 256-colour palette at the end.
#pragma once

#include <cstdint>
#include <algorithm>
#include <utility>
#include <vector>

namespace vd::testing {

struct PcxShape {
  PcxShape(int version_, int bits_, int planes_, int width_, int height_, int bytes_per_line_, int encoding_ = 1,
          bool runs_cross_lines_ = false, std::vector<uint32_t> palette16_ = {}, std::vector<uint32_t> palette256_ = {})
      : version(version_), bits(bits_), planes(planes_), width(width_), height(height_),
        bytes_per_line(bytes_per_line_), encoding(encoding_), runs_cross_lines(runs_cross_lines_),
        palette16(std::move(palette16_)), palette256(std::move(palette256_)) {}
  int version = 5, bits = 1, planes = 1, width = 1, height = 1, bytes_per_line = 2;
  int encoding = 1;                 // 1 run-length, 0 none
  bool runs_cross_lines = false;    // code the whole stream as one, so runs go past line ends
  std::vector<uint32_t> palette16;  // 0xRRGGBB, up to 16
  std::vector<uint32_t> palette256; // written after the marker 12 when not empty
};

inline void rle(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
    if (run > 1 || p[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(p[i]);
    i += run;
  }
}

inline std::vector<uint8_t> make_pcx(const PcxShape& s, const std::vector<uint8_t>& lines) {
  std::vector<uint8_t> f(128, 0);
  const auto put16 = [&](size_t at, int v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  f[0] = 0x0A;
  f[1] = static_cast<uint8_t>(s.version);
  f[2] = static_cast<uint8_t>(s.encoding);
  f[3] = static_cast<uint8_t>(s.bits);
  put16(8, s.width - 1);
  put16(10, s.height - 1);
  put16(12, 75);
  put16(14, 75);
  for (size_t i = 0; i < s.palette16.size() && i < 16; ++i) {
    f[16 + 3 * i] = static_cast<uint8_t>(s.palette16[i] >> 16);
    f[17 + 3 * i] = static_cast<uint8_t>(s.palette16[i] >> 8);
    f[18 + 3 * i] = static_cast<uint8_t>(s.palette16[i]);
  }
  f[65] = static_cast<uint8_t>(s.planes);
  put16(66, s.bytes_per_line);
  put16(68, 1);
  const size_t line = static_cast<size_t>(s.bytes_per_line) * s.planes;
  if (s.encoding == 0) {
    f.insert(f.end(), lines.begin(), lines.end());
  } else if (s.runs_cross_lines) {
    rle(f, lines.data(), lines.size());
  } else {
    for (size_t at = 0; at < lines.size(); at += line) rle(f, lines.data() + at, std::min(line, lines.size() - at));
  }
  if (!s.palette256.empty()) {
    f.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = i < static_cast<int>(s.palette256.size()) ? s.palette256[i] : 0;
      f.push_back(static_cast<uint8_t>(c >> 16));
      f.push_back(static_cast<uint8_t>(c >> 8));
      f.push_back(static_cast<uint8_t>(c));
    }
  }
  return f;
}

}  // namespace vd::testing
