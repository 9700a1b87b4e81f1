// Tests: a picture written as a PNG file (8-bit RGB), to look at what the graphics module drew.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "platform/graphics/image.h"

namespace vd::testing {

inline bool write_png(const platform::Image& image, const std::string& path) {
  std::vector<uint8_t> rgb(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(image.pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(image.pixels[i]);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr);
}

}  // namespace vd::testing
