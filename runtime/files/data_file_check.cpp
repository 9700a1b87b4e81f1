#include "runtime/files/data_file_check.h"

#include <array>
#include <cstdio>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/memo_file.h"
#include "runtime/files/scramble.h"

namespace vd {

namespace {

constexpr size_t kLinesPerKind = 10;  // of one kind of problem; then a count of the rest

// Problem lines, with repeats of one kind summed up after the first few.
class Problems {
 public:
  void add(const std::string& kind, const std::string& line) {
    size_t& n = counts_[index(kind)].second;
    if (++n <= kLinesPerKind) lines_.push_back(line);
  }
  std::vector<std::string> finish() {
    for (const auto& [kind, n] : counts_)
      if (n > kLinesPerKind) lines_.push_back(std::to_string(n - kLinesPerKind) + " more: " + kind);
    return std::move(lines_);
  }

 private:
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

// The whole file, or false when it cannot be opened or read.
bool read_file(std::string_view path, std::vector<uint8_t>& bytes, int& dos_error) {
  int handle = -1;
  dos_error = platform::dos_open(path, platform::Access::read, platform::Share::deny_none, handle);
  if (dos_error) return false;
  uint64_t size = 0, pos = 0;
  size_t done = 0;
  dos_error = platform::dos_file_size(handle, size);
  if (!dos_error) {
    bytes.assign(size, 0);
    dos_error = platform::dos_seek(handle, 0, platform::Origin::start, pos);
    if (!dos_error) dos_error = platform::dos_read(handle, bytes.data(), bytes.size(), done);
    bytes.resize(done);
  }
  platform::dos_close(handle);
  return dos_error == 0;
}

void check_memo(std::string_view memo_path, const DataHeader& h, const std::vector<uint8_t>& dat,
                uint32_t records, Problems& out) {
  std::vector<uint8_t> mem;
  int dos_error = 0;
  if (!read_file(memo_path, mem, dos_error)) {
    out.add("memo open", "memo file: cannot be read (DOS error " + num(dos_error) + ")");
    return;
  }
  if (mem.size() < kMemoHeaderSize || get_u16(mem.data()) != kMemoSignature) {
    out.add("memo header", "memo file: no memo file header (signature 0x334D)");
    return;
  }
  const uint64_t blocks = (mem.size() - kMemoHeaderSize) / kMemoBlockSize;
  if ((mem.size() - kMemoHeaderSize) % kMemoBlockSize)
    out.add("memo tail", "memo file: " + num((mem.size() - kMemoHeaderSize) % kMemoBlockSize) +
                             " bytes after the last whole block");
  auto next_of = [&](uint64_t b) { return get_u32(&mem[kMemoHeaderSize + (b - 1) * kMemoBlockSize]); };

  // Who holds each block: 0 nobody, a record number, or kFree.
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> holder(blocks + 1, 0);
  {
    uint32_t from = 0;
    for (uint32_t b = get_u32(mem.data() + 2); b != 0; from = b, b = next_of(b)) {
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
  const uint64_t longest = (uint64_t{h.memo_length} + kMemoTextSize - 1) / kMemoTextSize;
  for (uint32_t r = 1; r <= records; ++r) {
    const uint8_t* rec = &dat[h.data_offset + uint64_t{r - 1} * h.record_length];
    if (rec[0] & record_status::kDeleted) continue;
    uint64_t length = 0;
    for (uint32_t b = get_u32(rec + 1); b != 0; b = next_of(b)) {
      const std::string who = "record " + num(r) + ": memo block " + num(b);
      if (b > blocks) {
        out.add("memo outside", who + " is outside blocks 1.." + num(blocks));
        break;
      }
      if (holder[b] == r) {
        out.add("memo loop", "record " + num(r) + ": memo chain comes back to block " + num(b));
        break;
      }
      if (holder[b] == kFree) {
        out.add("memo free", who + " is also on the free chain");
        break;
      }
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
  for (uint64_t b = 1; b <= blocks; ++b)
    if (holder[b] == 0) out.add("memo lost", "memo block " + num(b) + " is neither in a memo nor free");
}

}  // namespace

std::vector<std::string> check_data_file(std::string_view data_path, const FileDeclaration* declaration,
                                         uint16_t scramble_key) {
  Problems out;
  std::vector<uint8_t> dat;
  int dos_error = 0;
  if (!read_file(data_path, dat, dos_error)) {
    out.add("open", "data file: cannot be read (DOS error " + num(dos_error) + ")");
    return out.finish();
  }
  if (dat.size() < kFileHeaderSize) {
    out.add("short", "data file: " + num(dat.size()) + " bytes, shorter than its 85-byte header");
    return out.finish();
  }
  std::array<uint8_t, kFileHeaderSize> raw;
  std::copy_n(dat.begin(), raw.size(), raw.begin());
  if (get_u16(raw.data()) != kDataSignature) {
    out.add("signature", "data file: no data file header (signature 0x3343)");
    return out.finish();
  }
  if (get_u16(raw.data() + header_at::attributes) & file_attr::kOwned) {
    scramble(std::span(raw).subspan(4), scramble_key);
    if (header_checksum(raw) != get_u16(raw.data() + header_at::checksum)) {
      out.add("checksum", "header: checksum does not match (owned file, wrong key?)");
      return out.finish();
    }
  }
  const DataHeader h = decode_header(raw);
  if (declaration) {
    if (h.record_length != record_length(*declaration))
      out.add("decl", "header: record length " + num(h.record_length) + ", declared " + num(record_length(*declaration)));
    if (h.key_count != declaration->keys.size())
      out.add("decl", "header: " + num(h.key_count) + " keys, declared " + num(declaration->keys.size()));
    if ((h.attributes ^ declaration->attributes) & (file_attr::kMemo | file_attr::kReclaim | file_attr::kOwned | file_attr::kEncrypted))
      out.add("decl", "header: attributes 0x" + [&] {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", h.attributes);
        return std::string(b);
      }() + " disagree with the declaration");
    if (h.data_offset != data_offset(*declaration))
      out.add("decl", "header: records begin at " + num(h.data_offset) + ", declared " + num(data_offset(*declaration)));
  }
  if (h.record_length < kRecordHeaderSize || h.data_offset < kFileHeaderSize) {
    out.add("layout", "header: record length " + num(h.record_length) + " or data offset " + num(h.data_offset) +
                          " cannot hold records");
    return out.finish();
  }

  // Records the file holds whole.
  const uint64_t room = dat.size() > h.data_offset ? (dat.size() - h.data_offset) / h.record_length : 0;
  uint32_t records = h.record_count;
  if (room < h.record_count) {
    out.add("truncated", "data file: holds " + num(room) + " whole records of the " + num(h.record_count) +
                             " its header counts");
    records = static_cast<uint32_t>(room);
  } else if (dat.size() > h.data_offset + uint64_t{h.record_count} * h.record_length) {
    out.add("tail", "data file: " + num(dat.size() - h.data_offset - uint64_t{h.record_count} * h.record_length) +
                        " bytes after the last record");
  }
  auto record = [&](uint32_t n) { return &dat[h.data_offset + uint64_t{n - 1} * h.record_length]; };

  uint32_t deleted = 0, first = 0, last = 0;
  for (uint32_t n = 1; n <= records; ++n) {
    if (record(n)[0] & record_status::kDeleted) {
      ++deleted;
    } else {
      if (!first) first = n;
      last = n;
    }
  }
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
  for (uint32_t n = h.free_head; n != 0; from = n, n = get_u32(record(n) + 1)) {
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
    if (!(record(n)[0] & record_status::kDeleted))
      out.add("chain live", "deleted chain: record " + num(n) + " is not marked deleted");
  }
  for (uint32_t n = 1; n <= records; ++n)
    if ((record(n)[0] & record_status::kDeleted) && !chained[n])
      out.add("chain missing", "record " + num(n) + " is deleted but not in the deleted chain");

  if (h.attributes & file_attr::kMemo) check_memo(companion_path(data_path, "MEM"), h, dat, records, out);
  return out.finish();
}

}  // namespace vd
