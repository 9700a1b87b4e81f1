/*
 * Encodes small PNG and JPEG pictures in memory with libpng and libjpeg and checks what the
 * picture reader makes of them. The bytes go either straight to read_picture or through a
 * temporary file to read_picture_file, and the tests then look at ok, problem and the decoded
 * pixels. File extensions contradict the contents, so a reader picked by name would fail here.
 */
#include "platform/graphics/picture_file.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/pcx_builder.h"

namespace vd::platform {
namespace {

// A 4 x 2 picture: red, green, blue, white over four greys.
std::vector<uint8_t> rgb_rows() {
  return {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 64, 64, 64, 128, 128, 128, 192, 192, 192};
}

std::vector<uint8_t> make_png() {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 4;
  png.height = 2;
  png.format = PNG_FORMAT_RGB;
  const std::vector<uint8_t> rows = rgb_rows();
  png_alloc_size_t size = 0;
  // With no buffer libpng only works out the number of bytes needed and puts it in size, so the
  // vector can be allocated for the second call. A row stride of 0 means packed rows, here 12
  // bytes each.
  png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, rows.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<uint8_t> make_jpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and may replace it as it grows, so buffer and size are final
  // only after jpeg_finish_compress; the caller then has to free it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;  // one flat colour, so the lossy coding keeps it nearly exact
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(16 * 3);
  for (int i = 0; i < 16; ++i) row[3 * i] = 200, row[3 * i + 1] = 40, row[3 * i + 2] = 90;
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Compares the blue, green and red bytes separately and lets each differ by up to 6, since JPEG is
// lossy. 0xC8285A against 0xC22E5A passes with differences of 6, 6 and 0; a 7 in one byte fails.
bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
  return true;
}

TEST(PictureFile, TheContentChoosesTheReaderNotTheName) {
  const std::string dir = ::testing::TempDir();
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  const PictureRead png = read_picture_file(write("SCAN1.PCX", make_png()));
  ASSERT_TRUE(png.ok) << png.problem;
  EXPECT_EQ(png.image.pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x404040,
                                                      0x808080, 0xC0C0C0}));
  const PictureRead jpeg = read_picture_file(write("SCAN2.PCX", make_jpeg()));
  ASSERT_TRUE(jpeg.ok) << jpeg.problem;
  EXPECT_EQ(jpeg.image.width, 16);
  EXPECT_TRUE(near(jpeg.image.at(7, 7), 0xC8285A)) << std::hex << jpeg.image.at(7, 7);
  const PictureRead pcx = read_picture_file(write("scan3.png", vd::testing::make_pcx({5, 8, 1, 2, 1, 2}, {9, 9})));
  ASSERT_TRUE(pcx.ok) << pcx.problem;
  EXPECT_EQ(pcx.image.pixels[0], 0x090909u);
}

TEST(PictureFile, DamagedModernFilesAndMissingFilesAreRefusedWithAReason) {
  std::vector<uint8_t> png = make_png(), jpeg = make_jpeg();
  // Both cut files keep their opening signature, so they can still be told apart as PNG and JPEG
  // but not decoded to the end.
  png.resize(png.size() / 2);
  jpeg.resize(40);
  for (const auto& bytes : {png, jpeg}) {
    const PictureRead r = read_picture(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.problem.empty());
  }
  EXPECT_EQ(read_picture_file(::testing::TempDir() + "/NOSUCH.PCX").problem, "cannot be opened");
}

}  // namespace
}  // namespace vd::platform
