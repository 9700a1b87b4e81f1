// Writes the seeds of pcx_fuzz: one small PCX file of each kind a scanner wrote, into the
// directory named on the command line.
#include <cstdio>
#include <string>

#include "tests/support/pcx_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using vd::testing::PcxShape;
  const std::vector<uint32_t> grey = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  const struct {
    const char* name;
    PcxShape shape;
  } seeds[] = {
      {"mono", {5, 1, 1, 16, 4, 2}},        {"cga", {5, 2, 1, 8, 4, 2, 1, false, grey}},
      {"ega", {5, 1, 4, 16, 4, 2}},         {"packed4", {5, 4, 1, 4, 4, 2}},
      {"vga", {5, 8, 1, 4, 4, 4, 1, true, {}, grey}}, {"rgb", {5, 8, 3, 4, 4, 4}},
      {"raw", {5, 8, 1, 4, 4, 4, 0}},
  };
  for (const auto& s : seeds) {
    std::vector<uint8_t> lines(static_cast<size_t>(s.shape.bytes_per_line) * s.shape.planes * s.shape.height);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>(i * 37 / 5);
    const std::vector<uint8_t> f = vd::testing::make_pcx(s.shape, lines);
    const std::string path = std::string(argv[1]) + "/" + s.name + ".pcx";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
  }
  return 0;
}
