// Writes that follow one another at the end of a file (the records and memo blocks of cards
// added one after the other), held in memory and written as one piece. Used only under the
// deferred commit, for a file opened exclusively; the data file decides when the piece goes out
// (data_file.h: before any other write or read, at the limit, at the commit and at CLOSE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vd {

class WriteBehind {
 public:
  static constexpr size_t kLimit = 64 * 1024;

  bool empty() const { return bytes_.empty(); }
  // Takes a write that continues the held piece, or that starts one at file_end (the file's end
  // as it will be once the piece is written); false for any other write and when the piece
  // would pass the limit.
  bool take(uint64_t offset, const void* bytes, size_t count, uint64_t file_end);
  // Writes the piece to the file and empties it.
  void write_out(int handle);

 private:
  uint64_t start_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace vd
