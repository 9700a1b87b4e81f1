/*
 * Mends a data file and its memo file in place and gathers in a report what was changed and what
 * was left. The header is checked first, then the file's length is compared with the records it
 * counts, then the status byte and link of each record are loaded into two arrays. From these
 * arrays come the deleted count, the live range, the deleted chain and the owner of each memo
 * block. Both files go through RepairFile, whose first failure turns its later calls into no-ops.
 * Header mends collect in a DataHeader in memory, written after the record links it leads to.
 */
#include "runtime/files/file_set_repair.h"

#include <algorithm>
#include <array>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/memo_file.h"

namespace vd {

namespace {

std::string num(uint64_t n) { return std::to_string(n); }

// A file of the set opened for the repair; every failure makes the report unreadable.
class RepairFile {
 public:
  // The share mode keeps other programs from writing during the repair. After a failed open the
  // handle goes back to -1, so ok() is false and the destructor closes nothing.
  RepairFile(std::string_view path, RepairReport& report) : report_(report) {
    if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_write, handle_) != 0) {
      handle_ = -1;
      fail("cannot be opened for writing");
    }
    path_ = std::string(path);
  }
  ~RepairFile() {
    if (handle_ >= 0) platform::dos_close(handle_);
  }
  // A copy would close the same handle a second time.
  RepairFile(const RepairFile&) = delete;
  RepairFile& operator=(const RepairFile&) = delete;

  bool ok() const { return handle_ >= 0 && !failed_; }
  uint64_t size() {
    uint64_t s = 0;
    if (ok() && platform::dos_file_size(handle_, s) != 0) fail("size cannot be read");
    return s;
  }
  size_t read(uint64_t at, void* bytes, size_t count) {
    size_t done = 0;
    if (ok() && platform::dos_read_at(handle_, at, bytes, count, done) != 0) fail("cannot be read");
    return done;
  }
  void write(uint64_t at, const void* bytes, size_t count) {
    size_t done = 0;
    // A short count is a failure here even when the call reports no error; read() instead returns
    // its count for the caller to compare.
    if (ok() && (platform::dos_write_at(handle_, at, bytes, count, done) != 0 || done != count)) fail("cannot be written");
  }
  void put_u32_at(uint64_t at, uint32_t v) {
    uint8_t b[4];
    put_u32(b, v);
    write(at, b, 4);
  }
  void cut(uint64_t size) {
    if (ok() && platform::dos_set_size(handle_, size) != 0) fail("cannot be cut");
  }
  void commit() {
    if (ok() && platform::dos_commit(handle_) != 0) fail("cannot be committed");
  }

 private:
  void fail(const std::string& why) {
    // One line per file is enough: after the first failure ok() is false and later calls do
    // nothing.
    if (failed_) return;
    failed_ = true;
    report_.unreadable = true;
    report_.left.push_back(path_ + ": " + why + " (DOS error " +
                           num(static_cast<uint64_t>(platform::dos_error_state().last_error)) + ")");
  }
  RepairReport& report_;
  std::string path_;
  int handle_ = -1;
  bool failed_ = false;
};

// The records as far as the repair needs them: the status byte and link of each, read a piece of
// neighbouring slots at a time.
void scan_records(RepairFile& dat, const DataHeader& h, std::vector<uint8_t>& status, std::vector<uint32_t>& links) {
  // Indexed by record number from 1; entry 0 stands for no record, as link 0 ends a chain.
  status.assign(h.record_count + 1u, 0);
  links.assign(h.record_count + 1u, 0);
  // As many whole records as fit in 65536 bytes: a record_length of 100 gives 655 slots. Without
  // the minimum of one slot the loop below would not advance.
  const uint32_t per_piece = std::max<uint32_t>(1, 65536u / h.record_length);
  std::vector<uint8_t> piece(size_t{per_piece} * h.record_length);
  for (uint32_t n = 1; n <= h.record_count && dat.ok();) {
    const uint32_t slots = std::min(per_piece, h.record_count - n + 1);
    dat.read(h.data_offset + uint64_t{n - 1} * h.record_length, piece.data(), size_t{slots} * h.record_length);
    for (uint32_t i = 0; i < slots; ++i, ++n) {
      status[n] = piece[size_t{i} * h.record_length];
      links[n] = get_u32(&piece[size_t{i} * h.record_length + 1]);
    }
  }
}

// Header values change in h, while links are written straight to the records. With records 1 and 4
// of 5 deleted, the count is 2, first_live 2 and last_live 5; with no live record both ends are 0.
void repair_header_and_chain(RepairFile& dat, DataHeader& h, const std::vector<uint8_t>& status,
                             const std::vector<uint32_t>& links, RepairReport& report) {
  uint32_t deleted = 0, first = 0, last = 0;
  for (uint32_t n = 1; n <= h.record_count; ++n) {
    if (status[n] & record_status::kDeleted) {
      ++deleted;
    } else {
      if (!first) first = n;
      last = n;
    }
  }
  if (deleted != h.deleted_count || first != h.first_live || last != h.last_live) {
    report.changes.push_back("header: deleted_count " + num(h.deleted_count) + " -> " + num(deleted) + ", first_live " +
                             num(h.first_live) + " -> " + num(first) + ", last_live " + num(h.last_live) + " -> " +
                             num(last) + " (as the records are marked)");
    h.deleted_count = deleted;
    h.first_live = first;
    h.last_live = last;
  }
  // The deleted chain must hold every record marked deleted, once.
  std::vector<bool> chained(h.record_count + 1u, false);
  uint32_t members = 0;
  bool sound = true;
  for (uint32_t n = h.free_head; n != 0; n = links[n]) {
    // The range test comes first because n indexes the arrays. A record met twice is a loop, which
    // would otherwise keep the walk from ending.
    if (n > h.record_count || chained[n] || !(status[n] & record_status::kDeleted)) {
      sound = false;
      break;
    }
    chained[n] = true;
    ++members;
  }
  // Each member was a different deleted record, so equal counts prove that none is left out.
  if (sound && members == deleted) return;
  // Linked again from the lowest deleted record up, so a reclaiming ADD takes the lowest first.
  uint32_t head = 0;
  // Going down makes each deleted record point to the next higher one: with 2 and 5 deleted, 5
  // gets link 0, 2 gets link 5 and the head becomes 2. The link follows the status byte, hence the
  // + 1 in its offset.
  for (uint32_t n = h.record_count; n >= 1; --n) {
    if (!(status[n] & record_status::kDeleted)) continue;
    if (links[n] != head) dat.put_u32_at(h.data_offset + uint64_t{n - 1} * h.record_length + 1, head);
    head = n;
  }
  h.free_head = head;
  report.changes.push_back("deleted chain: linked again through the " + num(deleted) + " record" +
                           (deleted == 1 ? "" : "s") + " marked deleted");
}

// Chains of live records claim their blocks first, then the free chain; blocks that neither
// reaches are added to the free chain. A failure here goes into the report but does not stop the
// caller from writing the data file's header.
void repair_memo(std::string_view memo_path, const DataHeader& h, const std::vector<uint8_t>& status,
                 const std::vector<uint32_t>& links, RepairReport& report) {
  RepairFile mem(memo_path, report);
  if (!mem.ok()) return;
  const uint64_t size = mem.size();
  uint8_t head[kMemoHeaderSize] = {};
  if (size < kMemoHeaderSize || mem.read(0, head, sizeof head) != sizeof head || get_u16(head) != kMemoSignature) {
    report.left.push_back("memo file: no memo file header; repair does not make one up");
    return;
  }
  const uint64_t tail = (size - kMemoHeaderSize) % kMemoBlockSize;
  if (tail) {
    mem.cut(size - tail);
    report.changes.push_back("memo file: cut the " + num(tail) + " bytes of a block that was never finished");
  }
  // Blocks are numbered from 1, directly behind the memo header, so 0 can end a chain.
  const uint32_t blocks = static_cast<uint32_t>((size - tail - kMemoHeaderSize) / kMemoBlockSize);
  // Every block's link to the next, read in one pass.
  std::vector<uint32_t> next(blocks + 1u, 0);
  {
    std::vector<uint8_t> piece(256 * kMemoBlockSize);
    for (uint32_t b = 1; b <= blocks && mem.ok();) {
      const uint32_t n = std::min<uint32_t>(256, blocks - b + 1);
      mem.read(kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize, piece.data(), size_t{n} * kMemoBlockSize);
      for (uint32_t i = 0; i < n; ++i, ++b) next[b] = get_u32(&piece[size_t{i} * kMemoBlockSize]);
    }
  }
  constexpr uint32_t kFree = UINT32_MAX;
  // 0 for a block nobody holds, else the record number, or kFree once the free chain has reached
  // it.
  std::vector<uint32_t> holder(blocks + 1u, 0);
  for (uint32_t r = 1; r <= h.record_count; ++r) {
    if (status[r] & record_status::kDeleted) continue;
    for (uint32_t b = links[r]; b != 0; b = next[b]) {
      // A block already held belongs to an earlier record or closes a loop in this one. Blocks
      // claimed before the stop stay claimed and are kept off the free chain.
      if (b > blocks || holder[b] != 0) {
        report.left.push_back("record " + num(r) + ": its memo chain cannot be followed (block " + num(b) +
                              "); repair leaves it");
        break;
      }
      holder[b] = r;
    }
  }
  uint32_t free_head = get_u32(head + 2);
  bool sound = true;
  for (uint32_t b = free_head; b != 0; b = next[b]) {
    // A nonzero holder is a card's block or, as kFree, one this walk has already passed.
    if (b > blocks || holder[b] != 0) {
      sound = false;
      break;
    }
    holder[b] = kFree;
  }
  uint32_t given = 0;
  if (!sound) {
    // The free chain is made again of every block no card holds.
    for (uint32_t b = 1; b <= blocks; ++b)
      if (holder[b] == kFree) holder[b] = 0;
    free_head = 0;
    report.changes.push_back("memo free chain: could not be followed; linked again");
  }
  // Unheld blocks go in front of the chain. If 3 and 5 are unheld and the free head is 4, block 5
  // links to 4 and block 3 to 5, giving 3, 5, 4.
  for (uint32_t b = blocks; b >= 1; --b) {
    if (holder[b] != 0) continue;
    mem.put_u32_at(kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize, free_head);
    free_head = b;
    ++given;
  }
  // An unsound chain needs the header written even when no block was given: if cards hold every
  // block, the head must become 0.
  if (given || !sound) {
    put_u32(head + 2, free_head);
    mem.write(0, head, sizeof head);
    if (given)
      report.changes.push_back("memo file: " + num(given) + " block" + (given == 1 ? "" : "s") +
                               " that belonged to no card given to the free chain");
  }
  mem.commit();
}

}  // namespace

// The header checks come before any write, because all later offsets are computed from the
// record_length and data_offset they accept.
RepairReport repair_data_file(std::string_view data_path, const FileDeclaration& d) {
  RepairReport report;
  RepairFile dat(data_path, report);
  if (!dat.ok()) return report;
  std::array<uint8_t, kFileHeaderSize> raw{};
  if (dat.read(0, raw.data(), raw.size()) != raw.size() || get_u16(raw.data()) != kDataSignature) {
    report.left.push_back("data file: no data file header; repair cannot tell what it holds");
    report.unreadable = true;
    return report;
  }
  DataHeader h = decode_header(raw);
  if (h.attributes & (file_attr::kOwned | file_attr::kEncrypted)) {
    report.left.push_back("data file: an owned or encrypted file; repair does not change it");
    return report;
  }
  if (h.record_length != record_length(d) || h.data_offset < kFileHeaderSize) {
    report.left.push_back("data file: its records are not those the program declares; repair does not change it");
    return report;
  }
  const DataHeader original = h;
  if ((h.attributes & file_attr::kLocked) || h.pending_marker != 0) {
    h.attributes = static_cast<uint16_t>(h.attributes & ~file_attr::kLocked);
    h.pending_marker = 0;
    report.changes.push_back("header: cleared the lock a stopped station left");
  }
  const uint64_t size = dat.size();
  // Widened to 64 bits so the product cannot wrap. With data_offset 200 and 10 records of 50 bytes
  // the end is 700: a size of 730 is cut by 30, while 640 holds 8 whole records and ends the
  // repair.
  const uint64_t end = h.data_offset + uint64_t{h.record_count} * h.record_length;
  if (size < end) {
    report.left.push_back("data file: holds " + num(size > h.data_offset ? (size - h.data_offset) / h.record_length : 0) +
                          " whole records of the " + num(h.record_count) +
                          " its header counts; repair drops no card the header counts");
    return report;
  }
  if (size > end) {
    dat.cut(end);
    report.changes.push_back("data file: cut the " + num(size - end) +
                             " bytes after the last record the header counts (an ADD that never finished)");
  }
  std::vector<uint8_t> status;
  std::vector<uint32_t> links;
  scan_records(dat, h, status, links);
  // After a failed cut or scan the arrays may still hold zeros, which would count as live records
  // and give a wrong header.
  if (!dat.ok()) return report;
  repair_header_and_chain(dat, h, status, links, report);
  if (h.attributes & file_attr::kMemo) repair_memo(companion_path(data_path, "MEM"), h, status, links, report);
  const auto before = encode_header(original), after = encode_header(h);
  // Does nothing if relinking failed to write, so the header on disk is not pointed at a
  // half-linked chain.
  if (before != after) dat.write(0, after.data(), after.size());
  dat.commit();
  return report;
}

}  // namespace vd
