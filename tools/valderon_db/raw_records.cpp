/*
 * Reads a data file slot by slot without opening it through the engine, taking the record length
 * and the start of the data from the declaration and only the counts from the file's header.
 * walk_records_directly reads the slots in large pieces, skips the deleted ones and puts each live
 * record and its notes into the buffers of file before it calls row. The next live record
 * overwrites those buffers, so row must use or copy them before it returns.
 */
#include "tools/valderon_db/raw_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/memo_file.h"

namespace vd::db {

bool walk_records_directly(DeclaredFile& file, const std::string& data_path,
                           const std::function<void(uint32_t record)>& row) {
  const FileDeclaration& d = file.declaration;
  int h = -1;
  if (const int e = platform::dos_open(data_path, platform::Access::read, platform::Share::deny_none, h)) {
    std::fprintf(stderr, "valderon-db: cannot read %s (DOS error %d)\n", data_path.c_str(), e);
    return false;
  }
  uint8_t head[kFileHeaderSize] = {};
  size_t done = 0;
  uint64_t size = 0;
  platform::dos_read_at(h, 0, head, sizeof head, done);
  platform::dos_file_size(h, size);
  const uint32_t count = get_u32(head + header_at::record_count);
  const uint16_t length = record_length(d);
  // Record numbers begin at 1: record n starts at offset + (n - 1) * length.
  const uint32_t offset = data_offset(d);
  // Only the slots the file holds whole.
  const uint32_t slots = size > offset ? static_cast<uint32_t>(std::min<uint64_t>(count, (size - offset) / length)) : 0;

  MemoFile memo;
  const bool has_memo = d.memo.length > 0;
  if (has_memo) {
    memo.path = companion_path(data_path, "MEM");
    if (open_memo_file(memo, memo.path, 0x40, &file) != 0)
      std::fprintf(stderr, "valderon-db: %s cannot be read: the notes are left blank\n", memo.path.c_str());
  }
  // As many whole records as fit in 64 KB: with a length of 300 that is 218 records, or 65,400
  // bytes.
  const uint32_t per_piece = std::max<uint32_t>(1, 65536u / length);
  std::vector<uint8_t> piece(size_t{per_piece} * length);
  bool ok = true;
  for (uint32_t n = 1; n <= slots && ok;) {
    // The last piece may be shorter: 500 slots at 218 a piece are read as 218, 218 and 64. The
    // inner loop moves n on.
    const uint32_t in_piece = std::min(per_piece, slots - n + 1);
    if (platform::dos_read_at(h, offset + uint64_t{n - 1} * length, piece.data(), size_t{in_piece} * length, done) != 0 ||
        done != size_t{in_piece} * length) {
      std::fprintf(stderr, "valderon-db: cannot read the records of %s\n", data_path.c_str());
      ok = false;
      break;
    }
    for (uint32_t i = 0; i < in_piece; ++i, ++n) {
      const uint8_t* slot = &piece[size_t{i} * length];
      // n still advances past a deleted slot, so row gets the record's true number in the file.
      if (slot[0] & record_status::kDeleted) continue;
      std::memcpy(file.record.data(), slot + kRecordHeaderSize, file.record.length());
      if (has_memo) {
        const std::span<uint8_t> notes(file.memo.data(), file.memo.length());
        if (!memo.is_open() || memo_read(memo, get_u32(slot + 1), notes) != 0) {
          // Without this the buffer could still hold the notes of an earlier card.
          std::fill(notes.begin(), notes.end(), ' ');
          // A memo file that did not open was reported once above, so it is not reported again for
          // each record.
          if (memo.is_open())
            std::fprintf(stderr, "valderon-db: record %u: its notes cannot be followed and are left blank\n", n);
        }
      }
      row(n);
    }
  }
  if (memo.is_open()) close_memo_file(memo);
  platform::dos_close(h);
  return ok;
}

uint64_t live_records_counted(const std::string& data_path) {
  int h = -1;
  if (platform::dos_open(data_path, platform::Access::read, platform::Share::deny_none, h) != 0) return 0;
  uint8_t head[kFileHeaderSize] = {};
  size_t done = 0;
  platform::dos_read_at(h, 0, head, sizeof head, done);
  platform::dos_close(h);
  const uint32_t count = get_u32(head + header_at::record_count), deleted = get_u32(head + header_at::deleted_count);
  // The subtraction is unsigned: 10 records with 12 deleted would wrap to 4,294,967,294 instead of
  // giving 0.
  return count > deleted ? count - deleted : 0;
}

}  // namespace vd::db
