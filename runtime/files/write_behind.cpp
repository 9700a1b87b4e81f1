#include "runtime/files/write_behind.h"

#include "runtime/files/file_io.h"

namespace vd {

bool WriteBehind::take(uint64_t offset, const void* bytes, size_t count, uint64_t file_end) {
  if (count > kLimit) return false;
  if (bytes_.empty()) {
    if (offset != file_end) return false;
    start_ = offset;
    // The first write may pass a boundary: the piece then goes on to the one after it.
    ends_by_ = ((offset + count - 1) / kLimit + 1) * kLimit;
  } else if (offset != start_ + bytes_.size() || offset + count > ends_by_) {
    return false;
  }
  const auto* b = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), b, b + count);
  return true;
}

void WriteBehind::write_out(int handle) {
  if (bytes_.empty()) return;
  // Emptied first: a write that fails stops the program, and the way out must not write it again.
  std::vector<uint8_t> piece;
  piece.swap(bytes_);
  bytes_.reserve(kLimit + kLongestWrite);
  write_at(handle, start_, piece.data(), piece.size());
}

}  // namespace vd
