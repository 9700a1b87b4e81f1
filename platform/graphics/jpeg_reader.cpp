// JPEG pictures through libjpeg (libjpeg-turbo), decoded to RGB. libjpeg reports a damaged file
// through its error exit, which here jumps back out of the reader.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/graphics/picture_file.h"

namespace vd::platform {

namespace {

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] void leave(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->back, 1); }
void quiet(j_common_ptr, int) {}

// The decoding itself: libjpeg's calls only, with every buffer outside this frame, so that the
// error exit's jump skips no destructor. False for a damaged or too large file.
bool decode(std::span<const uint8_t> bytes, std::vector<uint8_t>& rgb_bytes, int& width, int& height) {
  jpeg_decompress_struct info{};
  ErrorExit errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = leave;
  errors.manager.emit_message = quiet;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  if (int64_t{width} * height > kMaxPicturePixels || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  rgb_bytes.resize(static_cast<size_t>(width) * height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb_bytes.data() + static_cast<size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

PictureRead read_jpeg(std::span<const uint8_t> bytes) {
  PictureRead r;
  std::vector<uint8_t> decoded;
  int w = 0, h = 0;
  if (!decode(bytes, decoded, w, h)) {
    r.problem = "damaged JPEG file";
    return r;
  }
  r.image = Image(w, h);
  for (size_t i = 0; i < r.image.pixels.size(); ++i)
    r.image.pixels[i] = rgb(decoded[3 * i], decoded[3 * i + 1], decoded[3 * i + 2]);
  r.ok = true;
  return r;
}

}  // namespace vd::platform
