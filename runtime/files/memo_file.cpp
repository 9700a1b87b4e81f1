#include "runtime/files/memo_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/crc16.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"
#include "runtime/files/scramble.h"

namespace vd {

namespace {

using Block = std::array<uint8_t, kMemoBlockSize>;

uint64_t block_offset(uint32_t block) { return kMemoHeaderSize + uint64_t{block - 1} * kMemoBlockSize; }

// Every write of the memo file goes through here, so the read-ahead window sees it.
void memo_write_at(MemoFile& memo, uint64_t offset, const void* bytes, size_t count) {
  const bool holding = memo.settle && memo.window.enabled() && commits_deferred();
  if (holding) {
    if (memo.behind.take(offset, bytes, count, memo.window.size(memo.handle))) {
      memo.window.wrote(offset, bytes, count);
      return;
    }
    // A full piece goes out by itself (the records held back name blocks in it or before it, and
    // follow it later); any other write first has everything held back written.
    if (memo.behind.continues(offset) && memo.settle_piece) memo.settle_piece();
    else memo.settle(false);
    if (memo.behind.take(offset, bytes, count, memo.window.size(memo.handle))) {
      memo.window.wrote(offset, bytes, count);
      return;
    }
  }
  write_at(memo.handle, offset, bytes, count);
  memo.unsynced = true;
  memo.window.wrote(offset, bytes, count);
  if (holding) memo.settle(true);
}

// Before a read: what is held back goes to the file first.
void settle_for_read(MemoFile& memo) {
  if (memo.settle && !memo.behind.empty()) memo.settle(false);
}

uint32_t read_next(MemoFile& memo, uint32_t block) {
  settle_for_read(memo);
  uint8_t next[4] = {};
  if (read_at(memo.handle, block_offset(block), next, 4) != 4) return 0;
  return get_u32(next);
}

void write_next(MemoFile& memo, uint32_t block, uint32_t next) {
  uint8_t bytes[4];
  put_u32(bytes, next);
  memo_write_at(memo, block_offset(block), bytes, 4);
}

// After a change: the memo file goes to disk, or notes that it has to.
void commit_change(MemoFile& memo) {
  if (commits_deferred()) {
    memo.commit_pending = true;
    return;
  }
  memo.unsynced = memo.commit_pending = false;
  commit(memo.handle);
}

// The memo header before a change: a file opened exclusively has it in memory since its opening
// (only this station writes it); a shared one reads it again.
int header_before_change(MemoFile& memo) { return memo.alone ? 0 : read_memo_header(memo); }

// The CRC from now on is the one of buffer.
void note_crc(MemoFile& memo, uint16_t crc) {
  memo.crc = crc;
  memo.crc_pending = false;
}

// Writes piece `index` of the buffer's text into block, chained to next.
void write_piece(MemoFile& memo, uint32_t block, uint32_t next, std::span<const uint8_t> text, size_t index) {
  Block b{};
  put_u32(b.data(), next);
  const size_t from = index * kMemoTextSize;
  const size_t count = std::min(kMemoTextSize, text.size() - from);
  std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(from), count, b.begin() + 4);
  if (memo.encrypted) scramble(std::span(b).subspan(4), memo.key);
  memo_write_at(memo, block_offset(block), b.data(), b.size());
}

// The block number the next appended block gets. A file whose blocks do not end on a whole block
// (a write that stopped short) is first filled with zero bytes to the next whole block.
uint32_t first_appended_block(MemoFile& memo) {
  uint64_t size = memo.window.size(memo.handle);
  if (size < kMemoHeaderSize) size = kMemoHeaderSize;
  const uint64_t partial = (size - kMemoHeaderSize) % kMemoBlockSize;
  if (partial != 0) {
    const Block zeros{};
    memo_write_at(memo, size, zeros.data(), kMemoBlockSize - partial);
    size += kMemoBlockSize - partial;
  }
  return static_cast<uint32_t>((size - kMemoHeaderSize) / kMemoBlockSize + 1);
}

// Writes the text over the given blocks in order, the last chained to 0.
void write_chain(MemoFile& memo, const std::vector<uint32_t>& blocks, std::span<const uint8_t> text) {
  for (size_t i = 0; i < blocks.size(); ++i)
    write_piece(memo, blocks[i], i + 1 < blocks.size() ? blocks[i + 1] : 0, text, i);
}

// Puts the blocks at the head of the free chain, one by one.
void give_back(MemoFile& memo, std::span<const uint32_t> blocks) {
  for (uint32_t b : blocks) {
    write_next(memo, b, memo.free_head);
    memo.free_head = b;
  }
}

int read_chain(MemoFile& memo, uint32_t link, std::span<uint8_t> buffer);

}  // namespace

uint16_t memo_crc(MemoFile& memo) {
  if (memo.crc_pending && memo.as_read.size() != memo.crc_length) {
    memo.as_read.resize(memo.crc_length);
    if (read_chain(memo, memo.crc_link, memo.as_read) != 0) std::fill(memo.as_read.begin(), memo.as_read.end(), ' ');
  }
  if (memo.crc_pending) note_crc(memo, crc16_arc(memo.as_read));
  return memo.crc;
}

void memo_taken_as_read(MemoFile& memo, std::span<const uint8_t> buffer) { note_crc(memo, crc16_arc(buffer)); }

size_t memo_text_length(std::span<const uint8_t> buffer) {
  size_t n = buffer.size();
  while (n > 0 && buffer[n - 1] == ' ') --n;
  return n;
}

uint32_t memo_block_count(const MemoFile& memo) {
  uint64_t size = 0;
  if (memo.window.enabled()) size = memo.window.size(memo.handle);
  else if (platform::dos_file_size(memo.handle, size) != 0) return 0;
  if (size < kMemoHeaderSize) return 0;
  const uint64_t blocks = (size - kMemoHeaderSize) / kMemoBlockSize;
  return blocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(blocks);
}

int create_memo_file(std::string_view path) {
  int handle = -1;
  if (int e = platform::dos_create(path, handle)) return note_dos_error(e);
  const bool registered = open_files().add(path, handle, OpenKind::Memo, nullptr) == 0;
  uint8_t header[kMemoHeaderSize] = {};
  put_u16(header, kMemoSignature);
  write_at(handle, 0, header, sizeof header);
  commit(handle);
  if (registered) open_files().remove(handle);
  platform::dos_close(handle);
  return 0;
}

int open_memo_file(MemoFile& memo, std::string_view path, uint8_t dos_mode, const void* owner) {
  int handle = -1;
  if (int e = platform::dos_open(path, dos_mode, handle)) {
    const uint8_t read_only = static_cast<uint8_t>(dos_mode & 0xF0);
    if (read_only == dos_mode || platform::dos_open(path, read_only, handle) != 0) return note_dos_error(e);
  }
  if (int e = open_files().add(path, handle, OpenKind::Memo, owner)) {
    platform::dos_close(handle);
    return e;
  }
  memo.path = std::string(path);
  memo.handle = handle;
  if (int e = read_memo_header(memo)) {
    close_memo_file(memo);
    return e;
  }
  return 0;
}

void commit_memo_file(MemoFile& memo) {
  if (!memo.commit_pending || memo.handle < 0) return;
  memo.commit_pending = memo.unsynced = false;
  commit(memo.handle);
}

void commit_memo_now(MemoFile& memo) {
  if (memo.handle < 0 || !(memo.unsynced || memo.commit_pending)) return;
  memo.commit_pending = memo.unsynced = false;
  commit(memo.handle);
}

void close_memo_file(MemoFile& memo) {
  if (memo.handle < 0) return;
  commit_memo_file(memo);
  open_files().remove(memo.handle);
  platform::dos_close(memo.handle);
  memo.handle = -1;
}

int read_memo_header(MemoFile& memo) {
  settle_for_read(memo);
  uint8_t header[kMemoHeaderSize];
  if (read_at(memo.handle, 0, header, sizeof header) != sizeof header) return err::kInvalidMemoFile;
  if (get_u16(header) != kMemoSignature) return err::kInvalidMemoFile;
  memo.free_head = get_u32(header + 2);
  return 0;
}

void write_memo_header(MemoFile& memo) {
  uint8_t header[kMemoHeaderSize];
  put_u16(header, kMemoSignature);
  put_u32(header + 2, memo.free_head);
  memo_write_at(memo, 0, header, sizeof header);
}

int memo_chain(MemoFile& memo, uint32_t first, std::vector<uint32_t>& blocks, size_t limit) {
  blocks.clear();
  const uint32_t count = memo_block_count(memo);
  std::unordered_set<uint32_t> seen;
  for (uint32_t b = first; b != 0 && (limit == 0 || blocks.size() < limit); b = read_next(memo, b)) {
    if (b > count || !seen.insert(b).second) return err::kInvalidMemoFile;
    blocks.push_back(b);
  }
  return 0;
}

int memo_write(MemoFile& memo, std::span<const uint8_t> buffer, uint32_t& link) {
  const size_t needed = memo_blocks_needed(buffer);
  if (needed == 0) {
    link = 0;
    note_crc(memo, crc16_arc(buffer));
    return 0;
  }
  if (int e = header_before_change(memo)) return e;
  // Take what the free chain offers, checked before anything is written; append the rest.
  std::vector<uint32_t> blocks;
  if (int e = memo_chain(memo, memo.free_head, blocks, needed)) return e;
  const bool used_free = !blocks.empty();
  const uint32_t rest_of_free = used_free ? read_next(memo, blocks.back()) : memo.free_head;
  if (blocks.size() < needed) {
    uint32_t next = first_appended_block(memo);
    while (blocks.size() < needed) blocks.push_back(next++);
  }
  write_chain(memo, blocks, buffer.first(memo_text_length(buffer)));
  if (used_free) {
    memo.free_head = rest_of_free;
    write_memo_header(memo);
  }
  commit_change(memo);
  link = blocks.front();
  note_crc(memo, crc16_arc(buffer));
  return 0;
}

namespace {

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has the instructions for it (every x86-64 has):
// one comparison with zero and one mask of the bytes that are not zero.
unsigned nonzero_mask(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFFu;
}

// Whether the n bytes at p are all zero.
bool all_zero(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (nonzero_mask(p + i) != 0) return false;
  for (; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Bytes of the first n at p before the zero bytes that end them.
size_t before_zeros(const uint8_t* p, size_t n) {
  for (; n >= 16; n -= 16)
    if (const unsigned mask = nonzero_mask(p + n - 16); mask != 0) return n - 16 + static_cast<size_t>(std::bit_width(mask));
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}
#else
bool all_zero(const uint8_t* p, size_t n) {
  static constexpr std::array<uint8_t, kMemoBlockSize> kZeros{};
  return std::memcmp(p, kZeros.data(), n) == 0;
}

// Bytes of the first n at p before the zero bytes that end them: eight bytes at a time from the
// end, the last one that is not zero found in the first word that is not all zero.
size_t before_zeros(const uint8_t* p, size_t n) {
  for (; n >= 8; n -= 8)
    if (const uint64_t word = get_u64(p + n - 8); word != 0)
      return n - static_cast<size_t>(std::countl_zero(word)) / 8;
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}
#endif

// The first n bytes of a block's text into the buffer. The zero bytes that end the block read as
// blanks; only the ones copied matter. Kept out of line: the copies are of a length known only
// here, and a library copy of a few dozen bytes is quicker than an inlined string move.
[[gnu::noinline]] void take_text(const uint8_t* block, uint8_t* to, size_t n) {
  const size_t text = all_zero(block + 4 + n, kMemoTextSize - n) ? before_zeros(block + 4, n) : n;
  std::memcpy(to, block + 4, text);
  std::memset(to + text, ' ', n - text);
}

// The chain of link into the buffer, as memo_read reads it, without touching the CRC.
int read_chain(MemoFile& memo, uint32_t link, std::span<uint8_t> buffer) {
  settle_for_read(memo);
  // The walk ends when the memo is filled, so it needs no bound from the file's size: a block
  // beyond the end of the file is a short read, and a block met twice is a chain that loops.
  size_t filled = 0;
  std::vector<uint32_t> seen;  // the blocks before the one read, from the second block on
  uint32_t first = 0;
  for (uint32_t b = link; b != 0 && filled < buffer.size();) {
    // A chain that cannot be followed leaves the rest of the buffer blank.
    auto invalid = [&] {
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.end(), ' ');
      return err::kInvalidMemoFile;
    };
    if (filled > 0) {
      if (b == first || std::find(seen.begin(), seen.end(), b) != seen.end()) return invalid();
    }
    size_t got = 0;
    const uint8_t* at = memo.window.view(memo.handle, block_offset(b), kMemoBlockSize, memo.block_scratch, got);
    if (got != kMemoBlockSize) return invalid();
    Block plain;
    const uint8_t* block = at;
    if (memo.encrypted) {
      std::copy_n(at, kMemoBlockSize, plain.begin());
      scramble(std::span(plain).subspan(4), memo.key);
      block = plain.data();
    }
    if (filled == 0) first = b;
    else seen.push_back(b);
    const size_t n = std::min(kMemoTextSize, buffer.size() - filled);
    take_text(block, buffer.data() + filled, n);
    filled += n;
    b = get_u32(block);
  }
  if (filled < buffer.size()) std::memset(buffer.data() + filled, ' ', buffer.size() - filled);
  return 0;
}

}  // namespace

int memo_read(MemoFile& memo, uint32_t link, std::span<uint8_t> buffer) {
  if (const int e = read_chain(memo, link, buffer)) return e;
  memo.crc_pending = true;
  memo.crc_link = link;
  memo.crc_length = buffer.size();
  // A file opened exclusively still holds the chain as it was read when an update asks for its
  // CRC (only this station writes it, and only through that update): no copy is needed.
  if (memo.alone) memo.as_read.clear();
  else keep_copy(memo.as_read, buffer.data(), buffer.size());
  return 0;
}

// The new text goes to blocks of its own (the free chain's, then new ones at the end) and the old
// chain is only given up: it goes onto the free chain once the record that names the new one is
// on the disk (memo_give_back), so that a power cut never leaves a card's notes half old, half
// new.
int memo_update(MemoFile& memo, std::span<const uint8_t> buffer, uint32_t& link) {
  const uint16_t crc = crc16_arc(buffer);
  if (crc == memo_crc(memo)) return 0;
  std::vector<uint32_t> old;
  if (int e = memo_chain(memo, link, old)) return e;
  uint32_t fresh = 0;
  if (int e = memo_write(memo, buffer, fresh)) return e;
  memo.given_up.insert(memo.given_up.end(), old.begin(), old.end());
  link = fresh;
  note_crc(memo, crc);
  return 0;
}

int memo_free(MemoFile& memo, uint32_t& link) {
  if (link == 0) return 0;
  std::vector<uint32_t> chain;
  if (int e = memo_chain(memo, link, chain)) return e;
  memo.given_up.insert(memo.given_up.end(), chain.begin(), chain.end());
  link = 0;
  return 0;
}

int memo_give_back(MemoFile& memo) {
  if (memo.given_up.empty() || !memo.is_open()) return 0;
  if (int e = header_before_change(memo)) return e;
  give_back(memo, memo.given_up);
  memo.given_up.clear();
  write_memo_header(memo);
  // Committed with the next change of the memo file, or at CLOSE: until then a cut leaves the
  // blocks lost to every chain, which repair gives back.
  memo.commit_pending = true;
  return 0;
}

}  // namespace vd
