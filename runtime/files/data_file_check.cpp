/*
 * Checks a data file and its memo file against themselves by reading the header, then one status
 * byte and link per record, and then following the chains in memory. Problems that make the header
 * or the record positions unusable end the check at once; the others are noted and the check goes
 * on with what can still be read. RecordMarks carries the record scan's result to the count
 * comparison, the deleted chain and check_memo, so the scan has to come first. All findings go
 * through one Problems object, whose finish() gives the returned list.
 */
#include "runtime/files/data_file_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/memo_file.h"
#include "runtime/files/record_check.h"
#include "runtime/files/scramble.h"

namespace vd {

namespace {

// The eleventh and later lines of a kind are counted but not kept, so 13 invalid records give ten
// lines and "3 more: invalid record".
constexpr size_t kLinesPerKind = 10;  // of one kind of problem; then a count of the rest

// Problem lines, with repeats of one kind summed up after the first few.
class Problems {
 public:
  // The kind is the grouping key and is also printed in the summary line, so lines that should be
  // summed together need exactly the same kind text.
  void add(const std::string& kind, const std::string& line) {
    size_t& n = counts_[index(kind)].second;
    if (++n <= kLinesPerKind) lines_.push_back(line);
  }
  // Appends the summaries after all kept lines, in the order the kinds first appeared. It moves
  // the list out, so it is the last call on the object.
  std::vector<std::string> finish() {
    for (const auto& [kind, n] : counts_)
      if (n > kLinesPerKind) lines_.push_back(std::to_string(n - kLinesPerKind) + " more: " + kind);
    return std::move(lines_);
  }

 private:
  // Gives a position and not a reference, because push_back for a new kind may move the elements;
  // add() takes its reference only afterwards.
  size_t index(const std::string& kind) {
    for (size_t i = 0; i < counts_.size(); ++i)
      if (counts_[i].first == kind) return i;
    counts_.push_back({kind, 0});
    return counts_.size() - 1;
  }
  std::vector<std::string> lines_;
  std::vector<std::pair<std::string, size_t>> counts_;
};

std::string num(uint64_t n) { return std::to_string(n); }

// A file read in pieces: its size, and bytes at an offset.
class CheckedFile {
 public:
  explicit CheckedFile(std::string_view path) {
    dos_error_ = platform::dos_open(path, platform::Access::read, platform::Share::deny_none, handle_);
    // The destructor closes whatever is not -1. When only the size query fails the handle stays
    // set, so the file is still closed although ok() is false.
    if (dos_error_) handle_ = -1;
    else dos_error_ = platform::dos_file_size(handle_, size_);
  }
  ~CheckedFile() {
    if (handle_ >= 0) platform::dos_close(handle_);
  }
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  bool ok() const { return dos_error_ == 0; }
  int dos_error() const { return dos_error_; }
  uint64_t size() const { return size_; }
  // The first DOS error sticks: later calls read nothing and return 0. A caller can therefore run
  // a whole loop of reads and test ok() once after it, before using what was read.
  size_t read(uint64_t at, uint8_t* out, size_t count) {
    size_t done = 0;
    if (ok()) dos_error_ = platform::dos_read_at(handle_, at, out, count, done);
    return done;
  }

 private:
  int handle_ = -1;
  int dos_error_ = 0;
  uint64_t size_ = 0;
};

// What the check keeps of each record: its status byte and its link.
struct RecordMarks {
  // Both status and link are indexed by record number, so they have one element more than there
  // are records and element 0 stays unused.
  std::vector<uint8_t> status;
  std::vector<uint32_t> link;
  std::vector<uint32_t> invalid;  // records whose bytes no statement writes
};

// A record whose bytes no statement writes is named; it is no card, so its memo link is not
// followed (what it names is no card's memo).
void note_invalid_record(const FileDeclaration& d, uint32_t n, std::span<const uint8_t> slot, RecordMarks& marks,
                         Problems& out) {
  const std::optional<std::string> fault = record_fault(d, slot);
  if (!fault) return;
  out.add("invalid record", "record " + num(n) + ": " + *fault);
  // Records are scanned in ascending order, which keeps this list sorted; check_memo searches it
  // with binary_search and depends on that.
  marks.invalid.push_back(n);
}

// Gives every block at most one holder: the free chain claims its blocks first, then each live
// record in ascending order claims its own. A block met a second time shows a loop or a double
// use, and a block nobody claimed is lost.
void check_memo(std::string_view memo_path, const DataHeader& h, const RecordMarks& marks, uint32_t records,
                Problems& out) {
  CheckedFile mem(memo_path);
  uint8_t head[kMemoHeaderSize] = {};
  if (!mem.ok()) {
    out.add("memo open", "memo file: cannot be read (DOS error " + num(mem.dos_error()) + ")");
    return;
  }
  // The size test comes first because the block count below subtracts the header size from it, and
  // an unsigned result would wrap for a shorter file.
  if (mem.size() < kMemoHeaderSize || mem.read(0, head, sizeof head) != sizeof head || get_u16(head) != kMemoSignature) {
    out.add("memo header", "memo file: no memo file header (signature 0x334D)");
    return;
  }
  // Blocks are numbered from 1, block b starting at kMemoHeaderSize + (b - 1) * kMemoBlockSize.
  // Bytes that do not fill a block are reported and belong to no number.
  const uint64_t blocks = (mem.size() - kMemoHeaderSize) / kMemoBlockSize;
  if ((mem.size() - kMemoHeaderSize) % kMemoBlockSize)
    out.add("memo tail", "memo file: " + num((mem.size() - kMemoHeaderSize) % kMemoBlockSize) +
                             " bytes after the last whole block");
  // Every block's link to the next, read in one pass a piece at a time.
  std::vector<uint32_t> next(blocks + 1, 0);
  {
    constexpr uint64_t kPiece = 256;
    std::vector<uint8_t> piece(kPiece * kMemoBlockSize);
    // With 600 blocks the pieces start at 1, 257 and 513, and the last one takes 600 - 513 + 1 =
    // 88 blocks. The link is the first four bytes of each block.
    for (uint64_t b = 1; b <= blocks; b += kPiece) {
      const uint64_t n = std::min<uint64_t>(kPiece, blocks - b + 1);
      mem.read(kMemoHeaderSize + (b - 1) * kMemoBlockSize, piece.data(), n * kMemoBlockSize);
      for (uint64_t i = 0; i < n; ++i) next[b + i] = get_u32(&piece[i * kMemoBlockSize]);
    }
    // After a failed read part of the table holds no real links, so no chain is followed.
    if (!mem.ok()) {
      out.add("memo open", "memo file: cannot be read (DOS error " + num(mem.dos_error()) + ")");
      return;
    }
  }
  auto next_of = [&](uint64_t b) { return next[b]; };

  // Who holds each block: 0 nobody, a record number, or kFree.
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> holder(blocks + 1, 0);
  {
    uint32_t from = 0;
    // The free chain's head is at offset 2 of the memo header. The range test has to precede every
    // use of b as an index, including the step to the next block, which runs only when the body
    // did not break.
    for (uint32_t b = get_u32(head + 2); b != 0; from = b, b = next_of(b)) {
      if (b > blocks) {
        out.add("free outside", "memo free chain: block " + num(b) + (from ? " after block " + num(from) : "") +
                                    " is outside blocks 1.." + num(blocks));
        break;
      }
      if (holder[b] == kFree) {
        out.add("free loop", "memo free chain: comes back to block " + num(b));
        break;
      }
      holder[b] = kFree;
    }
  }
  // Rounds up to whole blocks: a memo one byte longer than the text of two blocks may have three,
  // and a memo length of 0 allows none.
  const uint64_t longest = (uint64_t{h.memo_length} + kMemoTextSize - 1) / kMemoTextSize;
  for (uint32_t r = 1; r <= records; ++r) {
    // The link of a deleted record is the next deleted record and not a memo block, so it must not
    // be followed here.
    if (marks.status[r] & record_status::kDeleted) continue;
    if (std::binary_search(marks.invalid.begin(), marks.invalid.end(), r)) continue;
    uint64_t length = 0;
    for (uint32_t b = marks.link[r]; b != 0; b = next_of(b)) {
      const std::string who = "record " + num(r) + ": memo block " + num(b);
      if (b > blocks) {
        out.add("memo outside", who + " is outside blocks 1.." + num(blocks));
        break;
      }
      // The record's own number is tested before the other holders, since meeting it again means a
      // loop and not a block shared with another memo.
      if (holder[b] == r) {
        out.add("memo loop", "record " + num(r) + ": memo chain comes back to block " + num(b));
        break;
      }
      if (holder[b] == kFree) {
        out.add("memo free", who + " is also on the free chain");
        break;
      }
      // The record with the lower number keeps the block. Stopping here reports two chains that
      // merge once, at the block where they meet, and the shared rest is not counted in this
      // record's length.
      if (holder[b] != 0) {
        out.add("memo twice", who + " is also in the memo of record " + num(holder[b]));
        break;
      }
      holder[b] = r;
      ++length;
    }
    if (length > longest)
      out.add("memo long", "record " + num(r) + ": memo chain of " + num(length) + " blocks is longer than the memo");
  }
  // Blocks behind a broken link show up here too. In a file of 8 blocks, a chain that goes from 4
  // to 9 stops at 9, and the blocks that used to follow 4 are lost unless something else holds
  // them.
  for (uint64_t b = 1; b <= blocks; ++b)
    if (holder[b] == 0) out.add("memo lost", "memo block " + num(b) + " is neither in a memo nor free");
}

}  // namespace

std::vector<std::string> check_data_file(std::string_view data_path, const FileDeclaration* declaration,
                                         uint16_t scramble_key) {
  Problems out;
  CheckedFile dat(data_path);
  if (!dat.ok()) {
    out.add("open", "data file: cannot be read (DOS error " + num(dat.dos_error()) + ")");
    return out.finish();
  }
  if (dat.size() < kFileHeaderSize) {
    out.add("short", "data file: " + num(dat.size()) + " bytes, shorter than its 85-byte header");
    return out.finish();
  }
  std::array<uint8_t, kFileHeaderSize> raw;
  dat.read(0, raw.data(), raw.size());
  if (get_u16(raw.data()) != kDataSignature) {
    out.add("signature", "data file: no data file header (signature 0x3343)");
    return out.finish();
  }
  // The first four bytes, signature and attributes, are stored plain, so the owned bit can be read
  // before the key is applied. Everything after them is unscrambled in place and has to match the
  // checksum before decode_header may use it.
  if (get_u16(raw.data() + header_at::attributes) & file_attr::kOwned) {
    scramble(std::span(raw).subspan(4), scramble_key);
    if (header_checksum(raw) != get_u16(raw.data() + header_at::checksum)) {
      out.add("checksum", "header: checksum does not match (owned file, wrong key?)");
      return out.finish();
    }
  }
  const DataHeader h = decode_header(raw);
  // A disagreement with the declaration does not end the check; what follows goes by the header's
  // own record length and data offset.
  if (declaration) {
    if (h.record_length != record_length(*declaration))
      out.add("decl", "header: record length " + num(h.record_length) + ", declared " + num(record_length(*declaration)));
    if (h.key_count != declaration->keys.size())
      out.add("decl", "header: " + num(h.key_count) + " keys, declared " + num(declaration->keys.size()));
    // The exclusive or leaves the bits that differ, and the mask keeps the four that matter here;
    // a difference in another attribute bit is not reported.
    if ((h.attributes ^ declaration->attributes) & (file_attr::kMemo | file_attr::kReclaim | file_attr::kOwned | file_attr::kEncrypted))
      out.add("decl", "header: attributes 0x" + [&] {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", h.attributes);
        return std::string(b);
      }() + " disagree with the declaration");
    if (h.data_offset != data_offset(*declaration))
      out.add("decl", "header: records begin at " + num(h.data_offset) + ", declared " + num(data_offset(*declaration)));
  }
  // The lower limit on the record length also keeps the divisions below from dividing by zero and
  // leaves room for the link at offset 1 of each slot.
  if (h.record_length < kRecordHeaderSize || h.data_offset < kFileHeaderSize) {
    out.add("layout", "header: record length " + num(h.record_length) + " or data offset " + num(h.data_offset) +
                          " cannot hold records");
    return out.finish();
  }

  // Records the file holds whole.
  const uint64_t room = dat.size() > h.data_offset ? (dat.size() - h.data_offset) / h.record_length : 0;
  // With data offset 200, record length 50 and a file of 430 bytes, 230 / 50 gives 4 whole
  // records. If the header counts 5, the file is reported as truncated and the scans below stop at
  // 4.
  uint32_t records = h.record_count;
  if (room < h.record_count) {
    out.add("truncated", "data file: holds " + num(room) + " whole records of the " + num(h.record_count) +
                             " its header counts");
    records = static_cast<uint32_t>(room);
  } else if (dat.size() > h.data_offset + uint64_t{h.record_count} * h.record_length) {
    out.add("tail", "data file: " + num(dat.size() - h.data_offset - uint64_t{h.record_count} * h.record_length) +
                        " bytes after the last record");
  }
  // The status byte and link of every record, read a piece of neighbouring slots at a time.
  RecordMarks marks;
  marks.status.assign(records + 1u, 0);
  marks.link.assign(records + 1u, 0);
  {
    // A piece is at most 64 KB: a record length of 100 gives 655 slots, or 65500 bytes.
    const uint32_t per_piece = std::max<uint32_t>(1, 65536u / h.record_length);
    std::vector<uint8_t> piece(size_t{per_piece} * h.record_length);
    // The loop has no step of its own; the inner loop moves n on by the slots it handled.
    for (uint32_t n = 1; n <= records;) {
      const uint32_t slots = std::min(per_piece, records - n + 1);
      dat.read(h.data_offset + uint64_t{n - 1} * h.record_length, piece.data(), size_t{slots} * h.record_length);
      for (uint32_t i = 0; i < slots; ++i, ++n) {
        marks.status[n] = piece[size_t{i} * h.record_length];
        marks.link[n] = get_u32(&piece[size_t{i} * h.record_length + 1]);
        // The declaration's field positions fit a slot only when both record lengths agree;
        // otherwise the contents are not judged.
        if (declaration && h.record_length == record_length(*declaration))
          note_invalid_record(*declaration, n, std::span(piece).subspan(size_t{i} * h.record_length, h.record_length),
                              marks, out);
      }
    }
    if (!dat.ok()) {
      out.add("open", "data file: cannot be read (DOS error " + num(dat.dos_error()) + ")");
      return out.finish();
    }
  }

  uint32_t deleted = 0, first = 0, last = 0;
  for (uint32_t n = 1; n <= records; ++n) {
    if (marks.status[n] & record_status::kDeleted) {
      ++deleted;
    } else {
      if (!first) first = n;
      last = n;
    }
  }
  // The header's values cover every record it counts, so they are compared only when all of those
  // were read. With no live record first and last stay 0.
  if (records == h.record_count) {
    if (deleted != h.deleted_count)
      out.add("count", "header: deleted_count " + num(h.deleted_count) + ", records marked deleted " + num(deleted));
    if (last != h.last_live) out.add("last", "header: last_live " + num(h.last_live) + ", highest live record " + num(last));
    if (first != h.first_live)
      out.add("first", "header: first_live " + num(h.first_live) + ", lowest live record " + num(first));
  }

  // The deleted chain.
  std::vector<bool> chained(records + 1u, false);
  uint32_t from = 0;
  // The range test guards both arrays, and marking each member ends the walk on a loop. With 10
  // records and a chain 3, 7, 12 the walk reports 12, and a deleted record 5 that should have
  // followed is then reported as missing.
  for (uint32_t n = h.free_head; n != 0; from = n, n = marks.link[n]) {
    if (n > records) {
      out.add("chain outside", "deleted chain: record " + num(n) + (from ? " after record " + num(from) : "") +
                                   " is outside records 1.." + num(records));
      break;
    }
    if (chained[n]) {
      out.add("chain loop", "deleted chain: comes back to record " + num(n));
      break;
    }
    chained[n] = true;
    if (!(marks.status[n] & record_status::kDeleted))
      out.add("chain live", "deleted chain: record " + num(n) + " is not marked deleted");
  }
  for (uint32_t n = 1; n <= records; ++n)
    if ((marks.status[n] & record_status::kDeleted) && !chained[n])
      out.add("chain missing", "record " + num(n) + " is deleted but not in the deleted chain");

  if (h.attributes & file_attr::kMemo) check_memo(companion_path(data_path, "MEM"), h, marks, records, out);
  return out.finish();
}

}  // namespace vd
