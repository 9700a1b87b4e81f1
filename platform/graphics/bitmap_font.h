// A bitmap font of 256 glyphs, one per code page 437 byte, each `height` rows of one byte whose
// bit 7 is the leftmost of the 8 columns.
#pragma once

#include <cstdint>

namespace vd::platform {

struct BitmapFont {
  int width = 8, height = 0;
  const uint8_t* glyphs = nullptr;  // 256 x height bytes
  bool pixel(uint8_t ch, int column, int row) const {
    return (glyphs[ch * height + row] >> (7 - column)) & 1;
  }
};

// The character set "SMALL": Terminus 8 x 14 from the console fonts of Debian's
// console-setup-linux (Uni2-Terminus14), converted at build time by valderon-fontc.
const BitmapFont& small_font();

}  // namespace vd::platform
