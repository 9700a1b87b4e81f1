// The seed corpus of the fuzz targets, made by the engine itself: valid card file sets of a few
// sizes (empty, a few cards, trees two levels deep with deleted records and memo chains), each
// in the input layout of its target. Usage: make_seeds <directory>; it makes the directories
// file_set, key_file and memo below it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

using namespace vd::fuzz;

void write_seed(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <directory>\n");
    return 2;
  }
  const std::filesystem::path top = std::filesystem::absolute(argv[1]);
  struct Shape {
    const char* name;
    int cards, delete_every;
  };
  const Shape shapes[] = {{"empty", 0, 0}, {"three", 3, 0}, {"thirty", 30, 7}, {"sixty", 60, 4}};
  const Plan plans[] = {{false, false, true}, {true, false, true}, {false, true, true}};
  const char* plan_names[] = {"open", "share", "mutate"};
  for (const Shape& s : shapes) {
    const FileSet set = make_valid_set(s.cards, s.delete_every);
    for (size_t p = 0; p < 3; ++p)
      write_seed(top / "file_set", std::string(s.name) + "-" + plan_names[p], join_input(set, plans[p]));
  }
  // The key and memo targets work beside the set of 30 cards.
  const FileSet base = make_valid_set(30, 7);
  for (uint8_t k = 0; k < 3; ++k)
    for (uint8_t mode : {0, 4, 8}) {
      std::vector<uint8_t> in{static_cast<uint8_t>(k | mode)};
      in.insert(in.end(), base[kK01 + k]->begin(), base[kK01 + k]->end());
      write_seed(top / "key_file", "k" + std::to_string(k + 1) + "-" + std::to_string(mode), in);
    }
  for (uint8_t mode : {0, 1, 2}) {
    std::vector<uint8_t> in{mode, 0};
    in.insert(in.end(), base[kMem]->begin(), base[kMem]->end());
    write_seed(top / "memo", "plain-" + std::to_string(mode), in);
  }
  // One patch: record 2's memo link points at its own chain's second block.
  std::vector<uint8_t> in{0, 1, 2, 0};
  append_u32(in, 3);
  in.insert(in.end(), base[kMem]->begin(), base[kMem]->end());
  write_seed(top / "memo", "relinked", in);
  std::printf("seeds in %s\n", top.c_str());
  return 0;
}
