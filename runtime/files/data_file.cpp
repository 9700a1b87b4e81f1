#include "runtime/files/data_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/core/calendar.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"
#include "runtime/files/open_marker.h"
#include "runtime/files/scramble.h"

namespace vd {

namespace {

constexpr size_t kKeyWorkSize = 512;
constexpr int kFileDoesNotMatch = 27;  // "DATA FILE DOES NOT MATCH PROGRAM"
// The duplicates, case and null bits are compared at open for a KEY; an INDEX may differ in them.
constexpr uint8_t kKeyCompareBits = key_attr::kDuplicates | key_attr::kNoCase | key_attr::kNulls;
// These attribute bits must agree between file and declaration. The create bit is left out because
// verify_open takes over the declared one instead of refusing the file.
constexpr uint16_t kDeclaredBits = file_attr::kMemo | file_attr::kOwned | file_attr::kEncrypted | file_attr::kReclaim;

template <size_t N>
std::array<uint8_t, N> padded(std::string_view text) {
  // Short text is filled with blanks and long text is cut: "AB" in three bytes becomes "AB " and
  // "ABCD" becomes "ABC".
  std::array<uint8_t, N> out;
  out.fill(' ');
  for (size_t i = 0; i < N && i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i]);
  return out;
}

bool is_index(const KeyDeclaration& key) { return (key.attributes & key_attr::kKindMask) == key_attr::kIndex; }

std::string trimmed(std::string_view path) {
  while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
  return std::string(path);
}

// A record that the file does not hold whole.
[[noreturn]] void invalid_data_file(const DataFile& f) {
  post_error(err::kInvalidDataFile);
  halt(trimmed(f.path), err::kInvalidDataFile);
}

[[noreturn]] void invalid_memo_file(const DataFile& f) {
  post_error(err::kInvalidMemoFile);
  halt(trimmed(f.memo.path), err::kInvalidMemoFile);
}

bool holding_back(const DataFile& f) { return f.alone && commits_deferred(); }

// Every write of the data file goes through here, so the read-ahead window sees it and the
// deferred commit can hold it back.
void data_write(DataFile& f, uint64_t offset, const void* bytes, size_t count) {
  const bool holding = holding_back(f);
  if (holding) {
    if (offset == 0 && count == kFileHeaderSize && !f.direct_since_out) {
      f.header_behind = true;  // its bytes are disk_header
      f.window.wrote(offset, bytes, count);
      return;
    }
    if (offset != 0 && f.behind.take(offset, bytes, count, f.window.size(f.handle))) {
      f.window.wrote(offset, bytes, count);
      return;
    }
    write_behind_out(f);
    if (offset != 0 && f.behind.take(offset, bytes, count, f.window.size(f.handle))) {
      f.window.wrote(offset, bytes, count);
      return;
    }
  }
  write_at(f.handle, offset, bytes, count);
  f.unsynced = true;
  f.window.wrote(offset, bytes, count);
  // Once a record went straight to the file, so does the header that follows it.
  if (holding) f.direct_since_out = offset != 0;
}

// A record written over in place (PUT, or ADD taking a deleted record) whose changes fall into two
// disk sectors is kept first in the open marker with the bytes it held (open_marker.h), after
// the data file's earlier writes are on the disk (the image kept before is then of no more use).
// A record appended at the end needs none: a cut that tears it leaves bytes no statement writes.
// Under the deferred commit no card is committed before the end, and nothing is kept.
void keep_what_a_cut_could_tear(DataFile& f, uint64_t offset, std::span<const uint8_t> bytes) {
  if (commits_deferred()) return;
  // The slot as the file holds it (none past the end); read without asking the file's size,
  // which on some file systems makes the commit that follows markedly slower.
  std::vector<uint8_t> before(bytes.size());
  if (f.window.read(f.handle, offset, before.data(), before.size()) != before.size()) return;
  // A status byte that goes from one live state to another (a hold given back, the changed bit)
  // tears nothing: either half is the card as it was or as it is written.
  std::vector<uint8_t> compared = before;
  if (!(before[0] & record_status::kDeleted) && !(bytes[0] & record_status::kDeleted)) compared[0] = bytes[0];
  if (!write_can_tear(offset, compared, bytes)) return;
  commit_data_file_now(f);
  const int e = keep_slot_image(f.path, {offset, before, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  // A set opened without its marker (none could be made) goes on unguarded, as it always did.
  if (e != 0 && e != platform::dos_err::kFileNotFound) {
    note_dos_error(e);
    post_error(e);
    halt(open_marker_path(f.path), e);
  }
}

// Before a read of records: the records held back go to the file first.
void settle_for_read(DataFile& f) {
  // A header held on its own does not cause a write-out here, because record reads do not depend
  // on it.
  if (!f.behind.empty()) write_behind_out(f);
}

bool encrypted(const DataFile& f) { return (f.header.attributes & file_attr::kEncrypted) != 0; }
bool owned(const DataFile& f) { return (f.header.attributes & file_attr::kOwned) != 0; }

// The descriptor area as it goes to disk: in an owned file each field, key and component
// descriptor is scrambled on its own.
std::vector<uint8_t> stored_descriptors(const DataFile& f) {
  const FileDeclaration& d = f.declaration();
  std::vector<uint8_t> area = descriptor_area(d);
  if (!owned(f)) return area;
  size_t at = 0;
  // Each call scrambles the next n bytes as a separate run and moves on, so the calls must follow
  // the disk layout: all fields, then each key directly followed by its components. verify_open
  // relies on this when it unscrambles one key descriptor alone.
  auto piece = [&](size_t n) {
    scramble(std::span(area).subspan(at, n), f.scramble_key);
    at += n;
  };
  for (size_t i = 0; i < d.fields.size(); ++i) piece(kFieldDescriptorSize);
  for (const KeyDeclaration& k : d.keys) {
    piece(kKeyDescriptorSize);
    for (size_t c = 0; c < k.components.size(); ++c) piece(kComponentSize);
  }
  return area;
}

}  // namespace

// ---- Header bytes ----

std::array<uint8_t, kFileHeaderSize> encode_header(const DataHeader& h) {
  // The array starts as zeros, so bytes that no field covers have a fixed value on disk and in the
  // checksum.
  std::array<uint8_t, kFileHeaderSize> b{};
  uint8_t* p = b.data();
  put_u16(p + header_at::signature, h.signature);
  put_u16(p + header_at::attributes, h.attributes);
  p[header_at::key_count] = h.key_count;
  put_u32(p + header_at::record_count, h.record_count);
  put_u32(p + header_at::deleted_count, h.deleted_count);
  put_u16(p + header_at::field_count, h.field_count);
  put_u16(p + header_at::picture_count, h.picture_count);
  put_u16(p + header_at::array_count, h.array_count);
  put_u16(p + header_at::record_length, h.record_length);
  put_u32(p + header_at::data_offset, h.data_offset);
  put_u32(p + header_at::last_live, h.last_live);
  put_u32(p + header_at::first_live, h.first_live);
  put_u32(p + header_at::free_head, h.free_head);
  std::copy(h.record_name.begin(), h.record_name.end(), p + header_at::record_name);
  std::copy(h.memo_name.begin(), h.memo_name.end(), p + header_at::memo_name);
  std::copy(h.file_prefix.begin(), h.file_prefix.end(), p + header_at::file_prefix);
  std::copy(h.record_prefix.begin(), h.record_prefix.end(), p + header_at::record_prefix);
  put_u16(p + header_at::memo_length, h.memo_length);
  put_u16(p + header_at::memo_width, h.memo_width);
  put_u32(p + header_at::pending_marker, h.pending_marker);
  put_u32(p + header_at::change_time, h.change_time);
  put_u32(p + header_at::change_date, h.change_date);
  put_u16(p + header_at::checksum, h.checksum);
  return b;
}

// The counterpart of encode_header, using the same header_at positions. It expects plain bytes, so
// an owned file's header must be unscrambled first, and it checks nothing itself.
DataHeader decode_header(std::span<const uint8_t, kFileHeaderSize> bytes) {
  const uint8_t* p = bytes.data();
  DataHeader h;
  h.signature = get_u16(p + header_at::signature);
  h.attributes = get_u16(p + header_at::attributes);
  h.key_count = p[header_at::key_count];
  h.record_count = get_u32(p + header_at::record_count);
  h.deleted_count = get_u32(p + header_at::deleted_count);
  h.field_count = get_u16(p + header_at::field_count);
  h.picture_count = get_u16(p + header_at::picture_count);
  h.array_count = get_u16(p + header_at::array_count);
  h.record_length = get_u16(p + header_at::record_length);
  h.data_offset = get_u32(p + header_at::data_offset);
  h.last_live = get_u32(p + header_at::last_live);
  h.first_live = get_u32(p + header_at::first_live);
  h.free_head = get_u32(p + header_at::free_head);
  std::copy_n(p + header_at::record_name, 12, h.record_name.begin());
  std::copy_n(p + header_at::memo_name, 12, h.memo_name.begin());
  std::copy_n(p + header_at::file_prefix, 3, h.file_prefix.begin());
  std::copy_n(p + header_at::record_prefix, 3, h.record_prefix.begin());
  h.memo_length = get_u16(p + header_at::memo_length);
  h.memo_width = get_u16(p + header_at::memo_width);
  h.pending_marker = get_u32(p + header_at::pending_marker);
  h.change_time = get_u32(p + header_at::change_time);
  h.change_date = get_u32(p + header_at::change_date);
  h.checksum = get_u16(p + header_at::checksum);
  return h;
}

DataHeader declared_header(const FileDeclaration& d) {
  // Counts, live range and free chain keep their initial values, as in a file without records.
  // Memo length and width are filled in only when the declaration has the memo attribute.
  DataHeader h;
  h.attributes = d.attributes;
  h.key_count = static_cast<uint8_t>(d.keys.size());
  h.field_count = static_cast<uint16_t>(d.fields.size());
  h.record_length = record_length(d);
  h.data_offset = data_offset(d);
  h.record_name = padded<12>(d.record_name);
  h.memo_name = padded<12>(d.memo.name);
  h.file_prefix = padded<3>(d.prefix);
  h.record_prefix = padded<3>(d.record_prefix);
  if (d.attributes & file_attr::kMemo) {
    h.memo_length = d.memo.length;
    h.memo_width = d.memo.width;
  }
  return h;
}

// ---- The control block ----

DataFile::DataFile(DeclaredFile& f) : file(f) { reset(); }

// The key is kept twice because the memo file does its own scrambling; both copies must change
// together.
void DataFile::set_owner(std::string_view password) {
  scramble_key = vd::scramble_key(password);
  memo.key = scramble_key;
}

void DataFile::reset() {
  const uint16_t key = scramble_key;
  header = DataHeader{};
  descriptor_bytes = static_cast<uint16_t>(data_offset(file.declaration) - kFileHeaderSize);
  path.clear();
  handle = -1;
  open_state = open_state::kClosed;
  position_flags = 0;
  statement_code = 0;
  current = RecordHeader{};
  current_record = 0;
  position_record = 0;
  header_lock_held = false;
  header_lock_shared = false;
  header_lock_taken_us = 0;
  alone = false;
  stamp_seen = 0;
  disk_header = {};
  window.enable(false);
  memo.window.serve_from(nullptr, true);
  records_ahead.reset();
  commit_pending = false;
  behind = WriteBehind{};
  deleted_unchained.clear();
  unsynced = false;
  header_behind = false;
  direct_since_out = false;
  key_work.clear();
  memo = MemoFile{};
  memo.key = key;
}

// ---- Header read and write ----

int read_header(DataFile& f, DataHeader& header) {
  // The caller's header is assigned only when every check passes; disk_header takes the raw bytes
  // as soon as they are read, even if a check then fails.
  std::array<uint8_t, kFileHeaderSize> b;
  if (read_at(f.handle, 0, b.data(), b.size()) != b.size()) return err::kInvalidDataFile;
  f.disk_header = b;
  // The first four bytes are not scrambled, so the signature and attributes can be tested before
  // the key is used.
  if (get_u16(b.data() + header_at::signature) != kDataSignature) return err::kInvalidDataFile;
  const uint16_t attributes = get_u16(b.data() + header_at::attributes);
  const uint16_t guarded = file_attr::kOwned | file_attr::kEncrypted;
  // Both the owner and the encryption bit must agree in either direction: a plain file is refused
  // under an owned declaration just as an owned file is under a plain one.
  if ((attributes & guarded) != (f.declaration().attributes & guarded)) return err::kInvalidRecordDeclaration;
  if (attributes & file_attr::kOwned) {
    scramble(std::span(b).subspan(4), f.scramble_key);
    // A wrong password normally shows up here, as a checksum that does not fit the unscrambled
    // bytes.
    if (header_checksum(b) != get_u16(b.data() + header_at::checksum)) return err::kInvalidDataFile;
  }
  header = decode_header(b);
  return 0;
}

void take_header(DataFile& f, const DataHeader& header) { f.header = header; }

// Refreshes what may have changed in the file since it was opened: attributes, counts, live range,
// free chain and stamp. Layout values such as record length and data offset stay as verified at
// open.
void take_shared_values(DataFile& f, const DataHeader& h) {
  f.header.attributes = h.attributes;
  f.header.record_count = h.record_count;
  f.header.deleted_count = h.deleted_count;
  f.header.last_live = h.last_live;
  f.header.first_live = h.first_live;
  f.header.free_head = h.free_head;
  f.header.change_time = h.change_time;
  f.header.change_date = h.change_date;
}

void write_header(DataFile& f) {
  DataHeader h = f.header;
  // The checksum is taken over plain bytes with its own field at zero, then stored, and only then
  // is the header scrambled; read_header goes the opposite way. A file without an owner keeps 0
  // there.
  h.checksum = 0;
  std::array<uint8_t, kFileHeaderSize> b = encode_header(h);
  if (owned(f)) {
    put_u16(b.data() + header_at::checksum, header_checksum(b));
    scramble(std::span(b).subspan(4), f.scramble_key);
  }
  // This must come before data_write, which may merely set header_behind and leave
  // write_behind_out to write disk_header later.
  f.disk_header = b;
  data_write(f, 0, b.data(), b.size());
}

// ---- CREATE ----

FileFailure create_data_file(DataFile& f, std::string_view path,
                             const std::function<void(size_t key_index)>& create_key) {
  const FileDeclaration& d = f.declaration();
  DataHeader h = declared_header(d);
  h.change_time = f.header.change_time;  // the stamp moves on from the one the block last held
  h.change_date = f.header.change_date;
  f.header = h;
  set_change_stamp(f);

  int handle = -1;
  if (int e = platform::dos_create(path, handle)) return {note_dos_error(e), FileRole::Data, 0, std::string(path)};
  // A failed registration does not stop the creation; it is remembered so that only an entry that
  // was added gets removed.
  const bool registered = open_files().add(path, handle, OpenKind::File, &f) == 0;
  // The block holds the handle just for the creation, because write_header works through it.
  // Afterwards it is -1 again, and the file has to be opened like any other.
  f.handle = handle;
  f.path = std::string(path);
  write_header(f);
  const std::vector<uint8_t> area = stored_descriptors(f);
  write_at(handle, kFileHeaderSize, area.data(), area.size());
  // Committed at once, not deferred, since the handle is closed right after.
  commit(handle);
  if (registered) open_files().remove(handle);
  platform::dos_close(handle);
  f.handle = -1;

  // Key files are made once the data file is complete and closed. An INDEX gets no file here, and
  // without a callback no key files are made.
  for (size_t k = 0; k < d.keys.size(); ++k)
    if (!is_index(d.keys[k]) && create_key) create_key(k);

  if (d.attributes & file_attr::kMemo) {
    const std::string memo_path = companion_path(path, "MEM");
    // Whatever goes wrong with the memo file is reported as an invalid filename; the data file
    // already made stays in place.
    if (create_memo_file(memo_path) != 0) return {err::kInvalidFilename, FileRole::Memo, 0, memo_path};
  }
  return {};
}

// ---- OPEN ----

OpenResult verify_open(DataFile& f, const DataHeader& h, uint8_t dos_mode) {
  // Expects f.handle to be open and f.path set. The checks use the header passed in and a copy of
  // the memo block, so a refused file leaves the header and memo of f as they were.
  const FileDeclaration& d = f.declaration();
  auto data_failure = [&](int e) { return OpenResult{{e, FileRole::Data, 0, f.path}, false}; };

  if (h.attributes & file_attr::kRefused) return data_failure(kFileDoesNotMatch);
  if (h.record_length != record_length(d) || h.key_count != d.keys.size() ||
      (h.attributes & kDeclaredBits) != (d.attributes & kDeclaredBits))
    return data_failure(err::kInvalidRecordDeclaration);

  // The field descriptors are skipped, but they must be there.
  const uint64_t fields_bytes = uint64_t{h.field_count} * kFieldDescriptorSize;
  const uint64_t key_area = kFileHeaderSize + fields_bytes;
  {
    std::vector<uint8_t> fields(fields_bytes);
    if (read_at(f.handle, kFileHeaderSize, fields.data(), fields.size()) != fields.size())
      return data_failure(err::kInvalidRecordDeclaration);
  }

  // Once this copy has been opened, every later failure has to close it before returning.
  MemoFile memo = f.memo;
  memo.encrypted = (h.attributes & file_attr::kEncrypted) != 0;
  if (h.attributes & file_attr::kMemo) {
    // Only the length is compared, as it sets the size of the memo buffer; a different width is
    // accepted.
    if (h.memo_length != d.memo.length) return data_failure(err::kInvalidRecordDeclaration);
    const std::string memo_path = companion_path(f.path, "MEM");
    if (int e = open_memo_file(memo, memo_path, dos_mode, &f)) return {{e, FileRole::Memo, 0, memo_path}, false};
  }

  // Every key descriptor and its components must be readable; a KEY's length and its
  // duplicates, case and null bits must be the declared ones.
  uint64_t at = key_area;
  for (size_t k = 0; k < d.keys.size(); ++k) {
    // Byte 0 holds the number of components, byte 17 the attributes and byte 18 the key length.
    // With 3 components, the next descriptor starts three component sizes after this one. The
    // components are read only to prove that they are present.
    uint8_t desc[kKeyDescriptorSize];
    int e = 0;
    if (read_at(f.handle, at, desc, sizeof desc) != sizeof desc) {
      e = err::kInvalidKeyFile;
    } else {
      if (h.attributes & file_attr::kOwned) scramble(desc, f.scramble_key);
      const size_t components = size_t{desc[0]} * kComponentSize;
      std::vector<uint8_t> parts(components);
      if (read_at(f.handle, at + sizeof desc, parts.data(), parts.size()) != parts.size()) {
        e = err::kInvalidKeyFile;
      } else if (!is_index(d.keys[k]) && (desc[18] != key_length(d, d.keys[k]) ||
                                          (desc[17] & kKeyCompareBits) != (d.keys[k].attributes & kKeyCompareBits))) {
        e = err::kInvalidKeyDeclaration;
      }
      at += sizeof desc + components;
    }
    // The failure carries the key's zero-based position, so the caller can tell which key was
    // refused.
    if (e) {
      close_memo_file(memo);
      return {{e, FileRole::Key, k, f.path}, false};
    }
  }
  // Records must lie after the descriptors, or writing one would overwrite them.
  if (h.data_offset < at) {
    close_memo_file(memo);
    return data_failure(err::kInvalidRecordDeclaration);
  }

  take_header(f, h);
  f.memo = memo;
  f.key_work.assign(kKeyWorkSize, 0);
  OpenResult result;
  // The declared create bit wins over the one in the file. The header is corrected in memory only,
  // and rewrite_header tells the caller that the one on disk still has the old bit.
  if ((h.attributes & file_attr::kCreate) != (d.attributes & file_attr::kCreate)) {
    f.header.attributes = static_cast<uint16_t>((h.attributes & ~file_attr::kCreate) | (d.attributes & file_attr::kCreate));
    result.rewrite_header = true;
  }
  return result;
}

OpenResult read_and_verify(DataFile& f, uint8_t dos_mode) {
  DataHeader h;
  if (int e = read_header(f, h)) return {{e, FileRole::Data, 0, f.path}, false};
  return verify_open(f, h, dos_mode);
}

void close_data_file(DataFile& f) {
  // The order matters: held-back writes and the pending commit need open handles, and reset
  // forgets both the handles and anything still held.
  commit_pending_data_file(f);
  close_memo_file(f.memo);
  if (f.handle >= 0) {
    open_files().remove(f.handle);
    platform::dos_close(f.handle);
  }
  f.reset();
}

// ---- Records ----

uint64_t record_offset(const DataFile& f, uint32_t n) {
  // Records count from 1: with data at 500 and a length of 80, record 3 starts at 660. The product
  // is formed in 64 bits, as it can pass 4 GB. Number 0 would wrap around, so callers reject it
  // first.
  return f.header.data_offset + uint64_t{n - 1} * f.header.record_length;
}

// Returns the header without touching f.current, so add_record can look at the free chain while
// the current record stays as it was. Record 0 or a short read stops the program.
RecordHeader read_record_header(DataFile& f, uint32_t n) {
  settle_for_read(f);
  uint8_t b[kRecordHeaderSize];
  if (n == 0 || f.window.read(f.handle, record_offset(f, n), b, sizeof b) != sizeof b) invalid_data_file(f);
  return {b[0], get_u32(b + 1)};
}

uint8_t read_status(DataFile& f, uint32_t n) {
  settle_for_read(f);
  uint8_t status = 0;
  if (n == 0 || f.window.read(f.handle, record_offset(f, n), &status, 1) != 1) invalid_data_file(f);
  return status;
}

// One read of the whole slot: the status byte and link, then the data into the record buffer
// only when the record is live (a deleted record leaves the buffer as it was).
bool read_record(DataFile& f, uint32_t n) {
  settle_for_read(f);
  Group& record = f.file.record;
  const size_t slot = kRecordHeaderSize + record.length();
  // For record 0 nothing is read and got stays 0, so the next test stops the program before b is
  // used.
  size_t got = 0;
  const uint8_t* b = n == 0 ? nullptr : f.window.view(f.handle, record_offset(f, n), slot, f.slot_scratch, got);
  if (got < kRecordHeaderSize) invalid_data_file(f);
  f.current = {b[0], get_u32(b + 1)};
  // A deleted record needs just its header, so one whose data is cut off at the end of the file
  // still passes; a live one must be there whole.
  if (f.current.deleted()) return false;
  if (got != slot) invalid_data_file(f);
  std::memcpy(record.data(), b + kRecordHeaderSize, record.length());
  if (encrypted(f)) scramble(std::span(record.data(), record.length()), f.scramble_key);
  return true;
}

// Reads into the caller's buffer whatever the record's status, deleted included, and leaves
// f.current and the record buffer alone.
void read_record_data(DataFile& f, uint32_t n, std::span<uint8_t> out) {
  settle_for_read(f);
  const size_t slot = kRecordHeaderSize + out.size();
  size_t got = 0;
  const uint8_t* b = n == 0 ? nullptr : f.window.view(f.handle, record_offset(f, n), slot, f.slot_scratch, got);
  if (got != slot) invalid_data_file(f);
  std::memcpy(out.data(), b + kRecordHeaderSize, out.size());
  if (encrypted(f)) scramble(out, f.scramble_key);
}

// Replaces just the status and link on disk; the record's data stays, even in a deleted record.
void write_record_header(DataFile& f, uint32_t n, const RecordHeader& header) {
  if (n == 0) invalid_data_file(f);
  uint8_t b[kRecordHeaderSize];
  b[0] = header.status;
  put_u32(b + 1, header.link);
  data_write(f, record_offset(f, n), b, sizeof b);
  f.current = header;
}

void write_record(DataFile& f, uint32_t n, const RecordHeader& header) {
  if (n == 0) invalid_data_file(f);
  const Group& record = f.file.record;
  std::vector<uint8_t> b(kRecordHeaderSize + record.length());
  b[0] = header.status;
  put_u32(b.data() + 1, header.link);
  std::copy_n(record.data(), record.length(), b.begin() + kRecordHeaderSize);
  if (encrypted(f)) scramble(std::span(b).subspan(kRecordHeaderSize), f.scramble_key);
  keep_what_a_cut_could_tear(f, record_offset(f, n), b);
  data_write(f, record_offset(f, n), b.data(), b.size());
  f.current = header;
}

int read_memo(DataFile& f) {
  Group& memo = f.file.memo;
  // In a deleted record the link belongs to the free chain and not to a memo, so it must not be
  // followed; 0 is passed instead.
  const uint32_t link = f.current.deleted() || !f.has_memo() ? 0 : f.current.link;
  if (!f.memo.is_open()) {
    std::fill_n(memo.data(), memo.length(), ' ');
    return 0;
  }
  return memo_read(f.memo, link, std::span(memo.data(), memo.length()));
}

void set_change_stamp(DataFile& f) {
  // For example, with a stored time of 5000 and a clock reading of 4990 on the same day, the new
  // time is 5001. A different day can still give the same combined stamp, and then the time moves
  // on by one.
  const int32_t day = today(), time = clock();
  uint32_t date = day > 0 ? static_cast<uint32_t>(day) : 0;
  uint32_t hundredths = time > 0 ? static_cast<uint32_t>(time) : 0;
  // The stamp never goes back within a day, so no two changes of one day carry the same stamp,
  // however many fall into one hundredth of a second.
  if (date == f.header.change_date && hundredths <= f.header.change_time) hundredths = f.header.change_time + 1;
  else if (combined_stamp(hundredths, date) == combined_stamp(f.header.change_time, f.header.change_date))
    ++hundredths;
  f.header.change_date = date;
  f.header.change_time = hundredths;
}

uint32_t add_record(DataFile& f) {
  DataHeader& h = f.header;
  uint32_t n = 0;
  // Takes the newest deleted record first. With free_head 7 and record 7 linking to 3, record 7 is
  // reused and free_head becomes 3. If the head lies beyond the count or is not deleted, the chain
  // is left alone and the record is appended.
  if ((h.attributes & file_attr::kReclaim) && h.free_head != 0 && h.free_head <= h.record_count) {
    const RecordHeader head = read_record_header(f, h.free_head);
    if (head.deleted()) {
      n = h.free_head;
      h.free_head = head.link;
      if (h.deleted_count > 0) --h.deleted_count;
    }
  }
  if (n == 0) {
    // A file shorter than the records its header counts (cut off, or a header of another file)
    // would get a hole of zero bytes that reads as live records: refuse it as a short read.
    if (h.record_count == UINT32_MAX || f.window.size(f.handle) < record_offset(f, h.record_count + 1)) invalid_data_file(f);
    n = ++h.record_count;
  }

  // The memo is written first because the record must carry its link; without an open memo file
  // the link stays 0.
  uint32_t link = 0;
  if (f.has_memo() && f.memo.is_open()) {
    const Group& memo = f.file.memo;
    if (memo_write(f.memo, std::span(memo.data(), memo.length()), link)) invalid_memo_file(f);
  }
  write_record(f, n, {record_status::kAdded, link});

  // A reused slot can widen the live range at either end: with first_live 5, reusing record 3
  // makes it 3. A first_live of 0 means there was no live record. The header follows the record,
  // so it does not count one that has not been written.
  h.last_live = std::max(h.last_live, n);
  h.first_live = h.first_live == 0 ? n : std::min(h.first_live, n);
  set_change_stamp(f);
  write_header(f);
  f.current_record = n;
  return n;
}

// Returns 0 when no live record comes before n. If 9 and 8 are deleted and 7 is live, a walk from
// 10 returns 7 and visited is {7, 9}; it stays empty if nothing was tested. The test r < n ends
// the loop at once for n = 0, where n - 1 wraps around.
uint32_t live_before(DataFile& f, uint32_t n, WalkRange* visited) {
  if (visited) *visited = {};
  for (uint32_t r = n - 1; r >= 1 && r < n; --r) {
    if (visited) *visited = {r, n - 1};
    if (!(read_status(f, r) & record_status::kDeleted)) return r;
  }
  return 0;
}

uint32_t live_after(DataFile& f, uint32_t n, WalkRange* visited) {
  if (visited) *visited = {};
  // The test r > n stops the walk if the number wraps past its largest value. From 4, with 5
  // deleted and 6 live, the result is 6 and visited is {5, 6}.
  for (uint32_t r = n + 1; r > n && r <= f.header.record_count; ++r) {
    if (visited) *visited = {n + 1, r};
    if (!(read_status(f, r) & record_status::kDeleted)) return r;
  }
  return 0;
}

// The deletion goes to the disk as the status byte alone, which no power cut can tear: a cut
// leaves the card live with its link and notes as they were, or deleted. The record joins the
// deleted chain, and its notes the free chain, only once the deletion is on the disk
// (after_deletions_committed): a link written over the memo link of a card that a cut left live
// would lose its notes.
DeleteWalks delete_record(DataFile& f, uint32_t n) {
  DataHeader& h = f.header;
  uint32_t memo_link = f.has_memo() ? f.current.link : 0;
  const uint8_t status = static_cast<uint8_t>((f.current.status | record_status::kDeleted) & ~record_status::kHeld);
  // The walks read only other records, so they come first: a header that counts records the file
  // does not hold stops the program before anything is written.
  DeleteWalks walks;
  const uint32_t last = n == h.last_live ? live_before(f, n, &walks.backward) : h.last_live;
  const uint32_t first = n == h.first_live ? live_after(f, n, &walks.forward) : h.first_live;
  if (memo_link != 0 && f.memo.is_open() && memo_free(f.memo, memo_link)) invalid_memo_file(f);
  data_write(f, record_offset(f, n), &status, 1);
  f.current.status = status;
  f.deleted_unchained.push_back(n);
  ++h.deleted_count;
  h.last_live = last;
  h.first_live = first;
  set_change_stamp(f);
  write_header(f);
  return walks;
}

bool has_work_after_commit(const DataFile& f) { return !f.deleted_unchained.empty() || !f.memo.given_up.empty(); }

void after_deletions_committed(DataFile& f) {
  if (!f.deleted_unchained.empty()) {
    DataHeader& h = f.header;
    for (uint32_t n : f.deleted_unchained) {
      // Only this station chains it; a record found live again is left as it is.
      const RecordHeader r = read_record_header(f, n);
      if (!r.deleted()) continue;
      uint8_t link[4];
      put_u32(link, h.free_head);
      data_write(f, record_offset(f, n) + 1, link, sizeof link);
      h.free_head = n;
    }
    f.deleted_unchained.clear();
    write_header(f);
  }
  if (f.memo.is_open() && memo_give_back(f.memo)) invalid_memo_file(f);
}

void put_record(DataFile& f, uint32_t n, bool keys_changed) {
  // The update starts from the current record's link, and the record is then written with the link
  // it leaves.
  uint32_t link = f.current.link;
  if (f.has_memo() && f.memo.is_open()) {
    const Group& memo = f.file.memo;
    if (memo_update(f.memo, std::span(memo.data(), memo.length()), link)) invalid_memo_file(f);
  }
  const uint8_t status = static_cast<uint8_t>((f.current.status | record_status::kChanged) & ~record_status::kHeld);
  write_record(f, n, {status, link});
  // With unchanged keys the header is not written and the stamp stays, so a change to other fields
  // does not show in it.
  if (keys_changed) {
    set_change_stamp(f);
    write_header(f);
  }
}

void commit_data_file(DataFile& f) {
  if (commits_deferred()) {
    f.commit_pending = true;
    return;
  }
  f.unsynced = false;
  commit(f.handle);
}

void commit_data_file_now(DataFile& f) {
  write_behind_out(f);
  commit_memo_now(f.memo);
  if (f.handle >= 0 && (f.unsynced || f.commit_pending)) {
    f.unsynced = f.commit_pending = false;
    commit(f.handle);
  }
}

void enable_read_ahead(DataFile& f, bool on) {
  f.alone = on;
  f.memo.alone = on;
  f.window.enable(on);
  f.memo.window.enable(on);
  hold_back_memo_writes(f, on);
}

void hold_back_memo_writes(DataFile& f, bool on) {
  if (on) {
    f.memo.settle = [&f](bool direct) {
      write_behind_out(f);
      if (direct) f.direct_since_out = true;
    };
    // The header held back is let go of while the memo's piece is written, as write_behind_out
    // lets go of it: when the piece cannot be written, the way out must not write a header that
    // counts records whose notes never reached the file.
    f.memo.settle_piece = [&f] {
      const bool header = f.header_behind;
      f.header_behind = false;
      f.memo.unsynced = true;
      f.memo.behind.write_out(f.memo.handle);
      f.header_behind = header;
    };
  } else {
    f.memo.settle = nullptr;
    f.memo.settle_piece = nullptr;
  }
}

void write_behind_out(DataFile& f) {
  // The header is let go of first: when a piece before it cannot be written (a full disk stops
  // the program), the way out must not write a header that counts what never reached the file.
  const bool header = f.header_behind;
  f.header_behind = false;
  if (f.memo.is_open() && !f.memo.behind.empty()) {
    f.memo.unsynced = true;
    f.memo.behind.write_out(f.memo.handle);
  }
  if (f.handle < 0) return;
  if (!f.behind.empty() || header) f.unsynced = true;
  f.behind.write_out(f.handle);
  if (header) write_at(f.handle, 0, f.disk_header.data(), f.disk_header.size());
  f.direct_since_out = false;
}

// The memo file first: a record must not reach the disk before the notes it names.
void commit_pending_data_file(DataFile& f) {
  write_behind_out(f);
  commit_memo_file(f.memo);
  if (f.commit_pending && f.handle >= 0) {
    f.commit_pending = f.unsynced = false;
    commit(f.handle);
  }
}

std::string companion_path(std::string_view data_path, std::string_view ext) {
  const size_t slash = data_path.find_last_of("/\\");
  const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = data_path.rfind('.');
  // A dot before the last slash belongs to a directory: "C:\DATA.DIR\ORDERS" becomes
  // "C:\DATA.DIR\ORDERS.MEM", while "ORDERS.DAT" becomes "ORDERS.MEM".
  if (dot != std::string_view::npos && dot < name) dot = std::string_view::npos;
  std::string out(data_path.substr(0, dot == std::string_view::npos ? data_path.size() : dot));
  out += '.';
  out += ext;
  return out;
}

}  // namespace vd
