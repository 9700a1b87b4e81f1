// Fuzz target: a memo file from arbitrary bytes beside a valid card file set of 30 cards, whose
// records' status bytes and memo links the input may also change. Layout: a flags byte (bit 0
// SHARE, bit 1 the changing statements), a count of patches (low 4 bits), each patch a record
// number byte (0 patches the header's head of the deleted chain instead), a status byte mask
// XORed into the record's status and a 32-bit link; the rest is the memo file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"

namespace {
vd::fuzz::FileSet g_base;
constexpr int kCards = 30;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_base = vd::fuzz::make_valid_set(kCards, 7);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vd;
  fuzz::Reader r{{data, size}};
  const uint8_t flags = r.u8();
  fuzz::Plan plan;
  plan.share = flags & 1;
  plan.mutate = flags & 2;
  fuzz::FileSet set = g_base;
  std::vector<uint8_t>& dat = *set[fuzz::kDat];
  const uint32_t offset = get_u32(dat.data() + header_at::data_offset);
  const uint16_t length = get_u16(dat.data() + header_at::record_length);
  for (int patches = r.u8() & 15; patches > 0; --patches) {
    const int n = r.u8() % (kCards + 1);
    const uint8_t status = r.u8();
    const uint32_t link = r.u32();
    if (n == 0) {
      put_u32(dat.data() + header_at::free_head, link);
      continue;
    }
    uint8_t* rec = dat.data() + offset + static_cast<size_t>(n - 1) * length;
    rec[0] ^= status;
    put_u32(rec + 1, link);
  }
  set[fuzz::kMem] = r.rest();
  fuzz::write_set(set);
  fuzz::exercise(plan);
  return 0;
}
