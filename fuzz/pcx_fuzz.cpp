// Fuzz target: a picture file from arbitrary bytes, read as the graphics module reads PICREAD's
// file (PCX, or PNG and JPEG by their signatures) and, when it reads, drawn scaled into a box of
// the framebuffer as SHOW_CARD draws a card. Every input must be read or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/framebuffer.h"
#include "platform/graphics/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vd::platform;
  const PictureRead r = read_picture({data, size});
  if (!r.ok) {
    if (r.problem.empty()) std::abort();
    return 0;
  }
  if (r.image.pixels.size() != static_cast<size_t>(r.image.width) * r.image.height) std::abort();
  static Framebuffer screen;
  screen.clear();
  screen.box_fill(0, 0, 518, 725, 15);
  screen.draw_picture(15, 5, r.image);
  return 0;
}
