// Writes that follow one another at the end of a file (the records and memo blocks of cards
// added one after the other), held in memory and written as one piece. Used only under the
// deferred commit, for a file opened exclusively; the data file decides when the piece goes out
// (data_file.h: before any other write or read, at the limit, at the commit and at CLOSE).
//
// A piece ends where the file reaches a multiple of kLimit (the write that would pass it begins
// the next piece), so the pieces after the first fill the file kLimit bytes at a time, each from
// the same place of a kLimit boundary on: the system keeps such writes in large pieces of its own
// cache, which later reads of the file (a pass over every card) take markedly faster than a
// cache made of pieces that began anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vd {

class WriteBehind {
 public:
  static constexpr size_t kLimit = 512 * 1024;
  static constexpr size_t kLongestWrite = 4096;  // what a piece's first write usually takes at most

  bool empty() const { return bytes_.empty(); }
  // Takes a write that continues the held piece, or that starts one at file_end (the file's end
  // as it will be once the piece is written); false for any other write and when the piece
  // would pass the next multiple of kLimit in the file.
  bool take(uint64_t offset, const void* bytes, size_t count, uint64_t file_end);
  // Whether a write at offset would continue the held piece (which take refuses only when the
  // piece is full).
  bool continues(uint64_t offset) const { return !bytes_.empty() && offset == start_ + bytes_.size(); }
  // Writes the piece to the file and empties it.
  void write_out(int handle);

 private:
  uint64_t start_ = 0;
  uint64_t ends_by_ = 0;  // the multiple of kLimit the piece ends at, at the latest
  std::vector<uint8_t> bytes_;
};

}  // namespace vd
