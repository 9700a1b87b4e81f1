/*
 * Loads a file wholly into memory, picks the PNG, JPEG or PCX reader by the leading bytes, and
 * reports failure through problem with ok left false.
 */
#include "platform/graphics/picture_file.h"

#include <cstdio>
#include <vector>

#include "platform/regular_file.h"

namespace vd::platform {

PictureRead read_picture(std::span<const uint8_t> b) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::equal(kPng, kPng + 8, b.begin())) return read_png(b);
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return read_jpeg(b);
  // One byte proves little, so read_pcx still checks the header and may refuse.
  if (!b.empty() && b[0] == 0x0A) return read_pcx(b);
  PictureRead r;
  r.problem = "not a picture file";
  return r;
}

PictureRead read_picture_file(const std::string& path) {
  PictureRead r;
  FILE* f = fopen_regular_file(path);  // a named pipe would keep the open waiting
  if (!f) {
    r.problem = "cannot be opened";
    return r;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    // A longer file is cut, not refused: what was read so far still goes to read_picture.
    if (bytes.size() > size_t{256} << 20) break;  // no scan is this large
  }
  // fread returns 0 at the end and on an error alike; only the stream tells which, so ask before
  // fclose.
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    r.problem = "cannot be read";
    return r;
  }
  return read_picture(bytes);
}

}  // namespace vd::platform
