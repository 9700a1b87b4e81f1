// PNG pictures through libpng's simplified interface, as 8-bit RGB on black.
#include <png.h>

#include "platform/graphics/picture_file.h"

namespace vd::platform {

PictureRead read_png(std::span<const uint8_t> bytes) {
  PictureRead r;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    r.problem = "not a readable PNG file";
    return r;
  }
  // Checked before the buffer is allocated, in 64 bits because the product of two 32-bit sizes can
  // overflow.
  if (int64_t{png.width} * png.height > kMaxPicturePixels) {
    png_image_free(&png);
    r.problem = "picture too large";
    return r;
  }
  // Set after the header read, which fills in the file's own format; PNG_IMAGE_SIZE depends on it:
  // 2 x 2 pixels take 12 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(png));
  const png_color black{0, 0, 0};
  // Transparent pixels blend onto black; stride 0 packs the rows without padding, as the 3 * i
  // index needs.
  if (!png_image_finish_read(&png, &black, buffer.data(), 0, nullptr)) {
    png_image_free(&png);
    r.problem = "damaged PNG file";
    return r;
  }
  r.image = Image(static_cast<int>(png.width), static_cast<int>(png.height));
  for (size_t i = 0; i < r.image.pixels.size(); ++i)
    r.image.pixels[i] = rgb(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
  r.ok = true;
  return r;
}

}  // namespace vd::platform
