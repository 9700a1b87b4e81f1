// Reading the pictures the graphics module shows. The kind is told by the content, never by the
// name: a PCX file (our own reader, every kind a scanner of the time wrote), or a PNG or JPEG
// file (through libpng and libjpeg) as a modern scanner writes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/graphics/image.h"

namespace vd::platform {

struct PictureRead {
  bool ok = false;
  Image image;
  std::string problem;  // why not, when not ok ("not a picture file", "truncated" ...)
};

// The largest picture read, in pixels; a header that claims more is refused.
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

// PCX: 1 bit in 1 to 4 planes (2, 8 and 16 colours), 2 bits (4 colours), 4 bits packed, 8 bits
// with the 256-colour palette at the end (grey when it is missing), 24 bits in three planes
// (four planes: the fourth is ignored); run-length coded or not. The 16-colour palette of the
// header is used where the file gives one; files without one get the standard colours.
PictureRead read_pcx(std::span<const uint8_t> bytes);
PictureRead read_png(std::span<const uint8_t> bytes);
PictureRead read_jpeg(std::span<const uint8_t> bytes);

// The file's bytes read as whichever of the three kinds they are.
PictureRead read_picture(std::span<const uint8_t> bytes);
// The file at a host path (already resolved).
PictureRead read_picture_file(const std::string& path);

}  // namespace vd::platform
