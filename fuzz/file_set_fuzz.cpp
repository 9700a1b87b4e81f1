// Fuzz target: a whole card file set from arbitrary bytes (the layout of split_input), opened
// with OPEN or SHARE, walked in physical order and along every key, read by numbers and by key
// values, optionally changed, and checked.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::enter_workspace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vd::fuzz::Plan plan;
  const vd::fuzz::FileSet set = vd::fuzz::split_input({data, size}, plan);
  vd::fuzz::write_set(set);
  vd::fuzz::exercise(plan);
  return 0;
}
