#include "runtime/files/read_window.h"

#include <algorithm>
#include <cstring>

#include "runtime/files/file_io.h"

namespace vd {

void ReadWindow::enable(bool on) {
  on_ = on;
  reset();
  if (!on) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    piece_ = nullptr;
  }
}

// Reading on from where the last read ended, or a little further (past a few slots or blocks
// that were not read): the next piece of the file. A walk in key order lands at random places,
// now and then just after the last one; a whole piece read for it would serve nothing more.
bool ReadWindow::onwards(uint64_t offset) const {
  return last_end_ != UINT64_MAX && offset >= last_end_ && offset - last_end_ < kOnwardsGap;
}

void ReadWindow::reset() {
  start_ = 0;
  length_ = 0;
  last_end_ = UINT64_MAX;
  size_known_ = false;
}

uint64_t ReadWindow::size(int handle) const {
  if (!on_) return file_size(handle);
  if (!size_known_) {
    size_ = file_size(handle);
    size_known_ = true;
  }
  return size_;
}

size_t ReadWindow::read(int handle, uint64_t offset, void* out, size_t count) {
  if (!on_ || count > kWindowSize) return read_at(handle, offset, out, count);
  const uint64_t end = offset + count;
  if (offset >= start_ && end <= start_ + length_) {
    std::memcpy(out, piece_ + (offset - start_), count);
    last_end_ = end;
    return count;
  }
  const bool onwards_read = onwards(offset);
  last_end_ = end;
  if (!onwards_read) return read_at(handle, offset, out, count);
  fill(handle, offset);
  // A piece that ends before the bytes asked for ends at the end of the file (or they reach past
  // the piece): the file itself tells how many there are.
  if (end > start_ + length_) return read_at(handle, offset, out, count);
  std::memcpy(out, piece_ + (offset - start_), count);
  return count;
}

// The piece of the file from the page that holds offset, into a buffer that starts on a page
// too: the system copies whole pages to whole pages.
void ReadWindow::fill(int handle, uint64_t offset) {
  if (bytes_.empty()) {
    bytes_.resize(kWindowSize + kPage);
    const auto at = reinterpret_cast<uintptr_t>(bytes_.data());
    piece_ = bytes_.data() + (kPage - at % kPage) % kPage;
  }
  start_ = offset - offset % kPage;
  length_ = read_at(handle, start_, piece_, kWindowSize);
}

const uint8_t* ReadWindow::view_outside(int handle, uint64_t offset, size_t count, std::vector<uint8_t>& scratch,
                                        size_t& got) {
  if (on_ && count <= kWindowSize) {
    const uint64_t end = offset + count;
    if (!(offset >= start_ && end <= start_ + length_)) {
      if (onwards(offset)) fill(handle, offset);
    }
    if (offset >= start_ && end <= start_ + length_) {
      last_end_ = end;
      got = count;
      return piece_ + (offset - start_);
    }
    last_end_ = end;
  }
  if (scratch.size() < count) scratch.resize(count);
  got = read_at(handle, offset, scratch.data(), count);
  return scratch.data();
}

void ReadWindow::wrote(uint64_t offset, const void* bytes, size_t count) {
  if (size_known_) size_ = std::max(size_, offset + count);
  if (length_ == 0) return;
  const uint64_t from = std::max(offset, start_), to = std::min(offset + count, start_ + length_);
  if (from >= to) return;
  std::memcpy(piece_ + (from - start_), static_cast<const uint8_t*>(bytes) + (from - offset), to - from);
}

}  // namespace vd
