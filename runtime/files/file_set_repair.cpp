#include "runtime/files/file_set_repair.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/memo_file.h"
#include "runtime/files/record_check.h"
#include "runtime/files/set_aside.h"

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

// The records as far as the repair needs them: the status byte and link of each, and why the
// bytes of a record are none the statements write, read a piece of neighbouring slots at a time.
struct Records {
  std::vector<uint8_t> status;
  std::vector<uint32_t> links;
  std::vector<std::pair<uint32_t, std::string>> invalid;  // in rising record order
  uint32_t never_written = 0;  // slots of zero bytes at the end: no write ever reached them
};

void scan_records(RepairFile& dat, const DataHeader& h, const FileDeclaration& d, Records& r) {
  r.status.assign(h.record_count + 1u, 0);
  r.links.assign(h.record_count + 1u, 0);
  r.invalid.clear();
  r.never_written = 0;
  const uint32_t per_piece = std::max<uint32_t>(1, 65536u / h.record_length);
  std::vector<uint8_t> piece(size_t{per_piece} * h.record_length);
  for (uint32_t n = 1; n <= h.record_count && dat.ok();) {
    const uint32_t slots = std::min(per_piece, h.record_count - n + 1);
    dat.read(h.data_offset + uint64_t{n - 1} * h.record_length, piece.data(), size_t{slots} * h.record_length);
    for (uint32_t i = 0; i < slots; ++i, ++n) {
      const std::span<const uint8_t> slot = std::span(piece).subspan(size_t{i} * h.record_length, h.record_length);
      r.status[n] = slot[0];
      r.links[n] = get_u32(&slot[1]);
      const bool zero = std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0; });
      r.never_written = zero ? r.never_written + 1 : 0;
      if (auto fault = record_fault(d, slot)) r.invalid.push_back({n, *fault});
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

// A header that counts more records than the file holds whole counts the whole ones: a header
// reaches the disk together with the records it counts only at a commit, so the records missing
// were never committed. Bytes after the last record counted (an ADD that never finished) are cut.
void count_whole_records(RepairFile& dat, uint64_t size, DataHeader& h, RepairReport& report) {
  const uint64_t whole = size > h.data_offset ? (size - h.data_offset) / h.record_length : 0;
  if (whole < h.record_count) {
    report.changes.push_back("header: counts " + num(h.record_count) + " records, the file holds " + num(whole) +
                             " whole: counted " + num(whole) + " (the others never reached the disk)");
    h.record_count = static_cast<uint32_t>(whole);
  }
  const uint64_t end = h.data_offset + uint64_t{h.record_count} * h.record_length;
  if (size > end) {
    dat.cut(end);
    report.changes.push_back("data file: cut the " + num(size - end) +
                             " bytes after the last record the header counts (an ADD that never finished)");
  }
}

// Records at the end that are zero bytes throughout were never written (the file's size reached
// the disk, their bytes did not): they are no records, and are cut off.
void drop_never_written(RepairFile& dat, DataHeader& h, Records& r, RepairReport& report) {
  if (r.never_written == 0) return;
  const uint32_t kept = h.record_count - r.never_written;
  r.invalid.erase(std::remove_if(r.invalid.begin(), r.invalid.end(), [&](const auto& i) { return i.first > kept; }),
                  r.invalid.end());
  r.status.resize(kept + 1u);
  r.links.resize(kept + 1u);
  dat.cut(h.data_offset + uint64_t{kept} * h.record_length);
  report.changes.push_back("data file: cut the last " + num(r.never_written) + " record" +
                           (r.never_written == 1 ? "" : "s") + ", zero bytes that no write reached");
  h.record_count = kept;
  r.never_written = 0;
}

// The memo file's blocks as far as the repair needs them: the free chain's head and every
// block's link to the next, read in one pass. A block that was never finished at the end (a
// part of one) is cut off first.
struct MemoMap {
  bool sound = false;  // the file has its header
  uint8_t head[kMemoHeaderSize] = {};
  uint32_t blocks = 0;
  std::vector<uint32_t> next;
};

MemoMap read_memo_map(RepairFile& mem, RepairReport& report) {
  MemoMap m;
  if (!mem.ok()) return m;
  const uint64_t size = mem.size();
  if (size < kMemoHeaderSize || mem.read(0, m.head, sizeof m.head) != sizeof m.head || get_u16(m.head) != kMemoSignature) {
    report.left.push_back("memo file: no memo file header; repair does not make one up");
    return m;
  }
  const uint64_t tail = (size - kMemoHeaderSize) % kMemoBlockSize;
  if (tail) {
    mem.cut(size - tail);
    report.changes.push_back("memo file: cut the " + num(tail) + " bytes of a block that was never finished");
  }
  m.blocks = static_cast<uint32_t>((size - tail - kMemoHeaderSize) / kMemoBlockSize);
  m.next.assign(m.blocks + 1u, 0);
  std::vector<uint8_t> piece(256 * kMemoBlockSize);
  for (uint32_t b = 1; b <= m.blocks && mem.ok();) {
    const uint32_t n = std::min<uint32_t>(256, m.blocks - b + 1);
    mem.read(kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize, piece.data(), size_t{n} * kMemoBlockSize);
    for (uint32_t i = 0; i < n; ++i, ++b) m.next[b] = get_u32(&piece[size_t{i} * kMemoBlockSize]);
  }
  m.sound = mem.ok();
  return m;
}

bool marked_invalid(const Records& r, uint32_t n) {
  return std::binary_search(r.invalid.begin(), r.invalid.end(), std::pair<uint32_t, std::string>{n, {}},
                            [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Live records whose memo chain is none a statement wrote: it runs outside the file, comes back
// on itself, is longer than the memo, or shares a block with the memo of a record that
// broke first. Such a record is set aside as an invalid one is (its notes never reached the disk
// whole). Two records whose chains meet with nothing else wrong with either cannot be told
// apart: both stay, and the repair says so.
void find_broken_chains(const MemoMap& m, const DataHeader& h, Records& r, RepairReport& report) {
  std::vector<uint32_t> holder(m.blocks + 1u, 0);
  const uint64_t longest = (uint64_t{h.memo_length} + kMemoTextSize - 1) / kMemoTextSize;
  std::vector<std::pair<uint32_t, std::string>> broken;
  for (uint32_t n = 1; n <= h.record_count; ++n) {
    if ((r.status[n] & record_status::kDeleted) || marked_invalid(r, n)) continue;
    std::string why;
    uint64_t length = 0;
    std::vector<uint32_t> chain;
    for (uint32_t b = r.links[n]; b != 0; b = m.next[b]) {
      if (b > m.blocks) why = "its memo chain runs to block " + num(b) + ", outside blocks 1.." + num(m.blocks);
      else if (holder[b] == n) why = "its memo chain comes back to block " + num(b);
      else if (++length > longest) why = "its memo chain is longer than the memo";
      if (!why.empty()) break;
      if (holder[b] != 0) {
        report.left.push_back("records " + num(holder[b]) + " and " + num(n) + " share memo block " + num(b) +
                              "; repair cannot tell whose it is and leaves both");
        break;
      }
      holder[b] = n;
      chain.push_back(b);
    }
    if (why.empty()) continue;
    for (uint32_t b : chain) holder[b] = 0;
    broken.push_back({n, why});
  }
  r.invalid.insert(r.invalid.end(), broken.begin(), broken.end());
  std::sort(r.invalid.begin(), r.invalid.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Memo blocks that belong to no live record go onto the free chain; a free chain that cannot be
// followed, or that runs through a card's notes, is linked again.
void give_back_memo(RepairFile& mem, MemoMap& m, const DataHeader& h, const Records& r, RepairReport& report) {
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> holder(m.blocks + 1u, 0);
  for (uint32_t n = 1; n <= h.record_count; ++n) {
    if (r.status[n] & record_status::kDeleted) continue;
    for (uint32_t b = r.links[n]; b != 0 && b <= m.blocks && holder[b] == 0; b = m.next[b]) holder[b] = n;
  }
  uint32_t free_head = get_u32(m.head + 2);
  bool sound = true;
  for (uint32_t b = free_head; b != 0; b = m.next[b]) {
    if (b > m.blocks || holder[b] != 0) {
      sound = false;
      break;
    }
    holder[b] = kFree;
  }
  uint32_t given = 0;
  if (!sound) {
    // The free chain is made again of every block no card holds.
    for (uint32_t b = 1; b <= m.blocks; ++b)
      if (holder[b] == kFree) holder[b] = 0;
    free_head = 0;
    report.changes.push_back("memo free chain: could not be followed; linked again");
  }
  for (uint32_t b = m.blocks; b >= 1; --b) {
    if (holder[b] != 0) continue;
    mem.put_u32_at(kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize, free_head);
    free_head = b;
    ++given;
  }
  if (given || !sound) {
    put_u32(m.head + 2, free_head);
    mem.write(0, m.head, sizeof m.head);
    if (given)
      report.changes.push_back("memo file: " + num(given) + " block" + (given == 1 ? "" : "s") +
                               " that belonged to no card given to the free chain");
  }
  mem.commit();
}

// The records whose bytes no statement wrote are set aside: their slots go to the set-aside
// file, on the disk before anything else, and then each is marked deleted (a status byte the
// statements write, so the check finds it sound) and joins the deleted chain.
void set_aside(RepairFile& dat, std::string_view data_path, const DataHeader& h, Records& r, RepairReport& report) {
  if (r.invalid.empty()) return;
  std::vector<uint8_t> kept, slot(h.record_length);
  for (const auto& [n, why] : r.invalid) {
    dat.read(h.data_offset + uint64_t{n - 1} * h.record_length, slot.data(), slot.size());
    kept.insert(kept.end(), slot.begin(), slot.end());
  }
  if (!dat.ok()) return;
  const std::string bad = set_aside_path(data_path);
  const size_t slash = bad.find_last_of("/\\");
  const std::string bad_name = slash == std::string::npos ? bad : bad.substr(slash + 1);
  if (const int e = keep_set_aside(data_path, kept)) {
    report.unreadable = true;
    report.left.push_back(bad + ": cannot be written (DOS error " + num(static_cast<uint64_t>(e)) +
                          "); no record was set aside");
    return;
  }
  for (const auto& [n, why] : r.invalid) {
    const uint8_t status = known_status(r.status[n])
                               ? static_cast<uint8_t>((r.status[n] | record_status::kDeleted) & ~record_status::kHeld)
                               : static_cast<uint8_t>(record_status::kAdded | record_status::kDeleted);
    dat.write(h.data_offset + uint64_t{n - 1} * h.record_length, &status, 1);
    r.status[n] = status;
    report.changes.push_back("record " + num(n) + ": set aside in " + bad_name + " (" + why + ")");
  }
}

}  // namespace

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
  count_whole_records(dat, size, h, report);
  Records records;
  scan_records(dat, h, d, records);
  if (!dat.ok()) return report;
  drop_never_written(dat, h, records, report);
  MemoMap memo;
  std::optional<RepairFile> mem;
  if (h.attributes & file_attr::kMemo) {
    mem.emplace(companion_path(data_path, "MEM"), report);
    memo = read_memo_map(*mem, report);
    if (memo.sound) find_broken_chains(memo, h, records, report);
  }
  set_aside(dat, data_path, h, records, report);
  repair_header_and_chain(dat, h, records.status, records.links, report);
  const auto before = encode_header(original), after = encode_header(h);
  if (before != after) dat.write(0, after.data(), after.size());
  // The records set aside are deleted on the disk before their memo blocks become free.
  dat.commit();
  if (mem && memo.sound && dat.ok()) give_back_memo(*mem, memo, h, records, report);
  return report;
}

}  // namespace vd
