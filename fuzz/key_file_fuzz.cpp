// Fuzz target: one key file from arbitrary bytes beside a valid card file set of 30 cards (some
// deleted, the trees two levels deep). The first byte chooses the key (bits 0..1, taken modulo 3),
// SHARE (bit 2) and the changing statements (bit 3); the rest is the key file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

namespace {
vd::fuzz::FileSet g_base;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_base = vd::fuzz::make_valid_set(30, 7);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vd::fuzz::Reader r{{data, size}};
  const uint8_t flags = r.u8();
  vd::fuzz::Plan plan;
  plan.share = flags & 4;
  plan.mutate = flags & 8;
  vd::fuzz::FileSet set = g_base;
  set[vd::fuzz::kK01 + (flags & 3) % 3] = r.rest();
  vd::fuzz::write_set(set);
  vd::fuzz::exercise(plan);
  return 0;
}
