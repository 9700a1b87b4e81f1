#include "platform/dbase_module.h"

#include <algorithm>
#include <vector>

#include "platform/binary_module.h"
#include "platform/dbase_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace vd::platform {

namespace {

using namespace dbase_block;

// The block's fields the module keeps.
struct Work {
  // A view, not a copy: every setter writes straight into the caller's block.
  std::span<uint8_t> block;
  int handle() const { return dbf::get_u16(&block[kHandleAt]); }
  uint32_t records() const { return dbf::get_u32(&block[kRecordsAt]); }
  uint16_t header_length() const { return dbf::get_u16(&block[kHeaderLengthAt]); }
  uint16_t record_length() const { return dbf::get_u16(&block[kRecordLengthAt]); }
  void set_handle(int h) { dbf::put_u16(&block[kHandleAt], static_cast<uint16_t>(h)); }
  void set_records(uint32_t n) { dbf::put_u32(&block[kRecordsAt], n); }
  void set_lengths(const DbaseHeader& h) {
    dbf::put_u16(&block[kHeaderLengthAt], h.header_length);
    dbf::put_u16(&block[kRecordLengthAt], h.record_length);
  }
  void restart_status() {
    dbf::put_u16(&block[kStatusAt], 0);
    dbf::put_u16(&block[kExtendedAt], 0);
  }
  // Keeps the first failure (the last one the file layer reported); returns the one given.
  int fail(int error) {
    // Error 0 passes through untouched, so callers may hand over any result. After a full disk (5,
    // extended 39), a later 6 is returned but the block keeps 5 and 39.
    if (error && dbf::get_u16(&block[kStatusAt]) == 0) {
      dbf::put_u16(&block[kStatusAt], static_cast<uint16_t>(error));
      dbf::put_u16(&block[kExtendedAt], static_cast<uint16_t>(dos_error_state().extended_error));
    }
    return error;
  }
  // The record image: what the block's length word leaves after the fixed part, within the block.
  std::span<uint8_t> image() const {
    const size_t declared = dbf::get_u16(&block[kLengthAt]);
    // A length word of 300 in a 316-byte block gives a 120-byte image; one of 180 or less is
    // ignored and the image runs to the block's end, 136 bytes.
    const size_t end = declared > kImageAt ? std::min(declared, block.size()) : block.size();
    return block.subspan(kImageAt, end - kImageAt);
  }
};

// Strictly greater, so the image has at least one byte and every fixed field lies inside the
// block; Work's accessors do no checks of their own.
bool usable(std::span<const uint8_t> block) { return block.size() > kImageAt; }

// The records DB3ADD appended and not yet written: one file's at a time, from `at` on. The open
// file behind the handle is checked before they are written, so that records gathered for a
// file closed meanwhile never reach another file that took its handle.
struct Gathered {
  int handle = 0;
  int fd = -1;
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
};
Gathered gathered;
constexpr size_t kGatherPiece = 64 * 1024;

int write_exactly(int handle, uint64_t offset, const uint8_t* bytes, size_t size);

int write_gathered() {
  if (gathered.bytes.empty()) return 0;
  int fd = -1;
  const bool same = dos_native_descriptor(gathered.handle, fd) == 0 && fd == gathered.fd;
  const int e = same ? write_exactly(gathered.handle, gathered.at, gathered.bytes.data(), gathered.bytes.size()) : 0;
  gathered.bytes.clear();
  gathered.handle = 0;
  return e;
}

int read_exactly(int handle, uint64_t offset, uint8_t* bytes, size_t size) {
  size_t done = 0;
  if (const int e = dos_read_at(handle, offset, bytes, size, done)) return e;
  // dos_read_at returns 0 at end of file with a short count, so a file smaller than the header is
  // caught here.
  return done == size ? 0 : dos_fail(dos_err::kInvalidFormat);
}

int write_exactly(int handle, uint64_t offset, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  if (const int e = dos_write_at(handle, offset, bytes, size, done)) return e;
  return done == size ? 0 : dos_fail({dos_err::kAccessDenied, dos_err::kDiskFull});
}

// Opens the named file to itself and reads its header.
int open_file(const std::string& name, int& handle, DbaseHeader& header, uint8_t* raw) {
  if (name.empty()) return dos_fail(dos_err::kFileNotFound);
  if (const int e = dos_open(name, Access::read_write, Share::deny_all, handle)) return e;
  int failed = read_exactly(handle, 0, raw, dbf::kHeaderSize);
  if (!failed && !parse_dbase_header(raw, dbf::kHeaderSize, header)) failed = dos_fail(dos_err::kInvalidFormat);
  // On failure the handle is already closed and the caller must not use it; on success the caller
  // owns it, and raw holds the header bytes for finish_file to stamp.
  if (failed) dos_close(handle);
  return failed;
}

// Ends the file after `records` records: header stamped, end-of-file byte, nothing beyond it,
// committed. A file that does not say which code page its text is in (a model made before files
// said so) is marked as code page 437, which is what the module writes into it.
int finish_file(int handle, uint8_t* raw, const DbaseHeader& header, uint32_t records) {
  stamp_dbase_header(raw, records, local_time());
  if (raw[dbf::kLanguageDriverAt] == 0) raw[dbf::kLanguageDriverAt] = dbf::kCodePage437;
  const uint64_t end = header.header_length + static_cast<uint64_t>(records) * header.record_length;
  if (const int e = write_exactly(handle, end, &dbf::kEndOfFile, 1)) return e;
  if (const int e = dos_set_size(handle, end + 1)) return e;
  if (const int e = write_exactly(handle, 0, raw, dbf::kHeaderSize)) return e;
  return dos_commit(handle);
}

}  // namespace

std::string dbase_block_name(std::span<const uint8_t> block) {
  if (block.size() < kNameAt) return {};
  const size_t size = std::min(kNameSize, block.size() - kNameAt);
  std::string name(reinterpret_cast<const char*>(block.data() + kNameAt), size);
  name.resize(std::min(name.find('\0'), name.size()));
  // A name of blanks only finds nothing, and npos + 1 wraps to 0, so the whole string is erased;
  // open_file then answers 2.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

int dbase_block_status(std::span<const uint8_t> block) {
  // Both bytes of the word must be present; a shorter block reads as 0.
  return block.size() > kStatusAt + 1 ? dbf::get_u16(&block[kStatusAt]) : 0;
}

int dbase_block_extended_status(std::span<const uint8_t> block) {
  return block.size() > kExtendedAt + 1 ? dbf::get_u16(&block[kExtendedAt]) : 0;
}

int DB3OPEN(std::span<uint8_t> block) {
  if (!usable(block)) return dos_fail(dos_err::kInvalidData);
  Work w{block};
  write_gathered();
  if (w.handle() != 0) dos_close(w.handle());
  w.set_handle(0);
  w.set_records(0);
  w.restart_status();
  int handle = 0;
  DbaseHeader header;
  uint8_t raw[dbf::kHeaderSize];
  if (const int e = open_file(dbase_block_name(block), handle, header, raw)) return w.fail(e);
  if (header.record_length != w.image().size()) {
    dos_close(handle);
    return w.fail(dos_fail(dos_err::kInvalidData));
  }
  // Records are added after the last whole record the file holds, however many its header says.
  uint64_t size = 0;
  dos_file_size(handle, size);
  const uint64_t whole = size > header.header_length ? (size - header.header_length) / header.record_length : 0;
  w.set_handle(handle);
  w.set_lengths(header);
  w.set_records(static_cast<uint32_t>(std::min<uint64_t>(header.records, whole)));
  return 0;
}

int DB3ADD(std::span<uint8_t> block) {
  if (!usable(block)) return dos_fail(dos_err::kInvalidData);
  Work w{block};
  if (w.handle() == 0) return w.fail(dos_fail(dos_err::kInvalidHandle));
  const std::span<uint8_t> image = w.image();
  const uint64_t at = w.header_length() + static_cast<uint64_t>(w.records()) * w.record_length();
  if (gathered.handle != w.handle() || gathered.at + gathered.bytes.size() != at) {
    if (const int e = write_gathered()) return w.fail(e);
    gathered.handle = w.handle();
    if (dos_native_descriptor(gathered.handle, gathered.fd) != 0) gathered.fd = -1;
    gathered.at = at;
  }
  gathered.bytes.insert(gathered.bytes.end(), image.begin(), image.begin() + w.record_length());
  w.set_records(w.records() + 1);
  if (gathered.bytes.size() >= kGatherPiece)
    if (const int e = write_gathered()) return w.fail(e);
  return 0;
}

int DB3CLOSE(std::span<uint8_t> block) {
  if (!usable(block)) return dos_fail(dos_err::kInvalidData);
  Work w{block};
  if (w.handle() == 0) return w.fail(dos_fail(dos_err::kInvalidHandle));
  const int handle = w.handle();
  uint8_t raw[dbf::kHeaderSize];
  DbaseHeader header;
  int failed = write_gathered();
  if (!failed) failed = read_exactly(handle, 0, raw, dbf::kHeaderSize);
  if (!failed && !parse_dbase_header(raw, dbf::kHeaderSize, header)) failed = dos_fail(dos_err::kInvalidFormat);
  if (!failed) failed = finish_file(handle, raw, header, w.records());
  dos_close(handle);
  w.set_handle(0);
  return w.fail(failed);
}

int DB3EMPTY(std::span<uint8_t> block) {
  if (!usable(block)) return dos_fail(dos_err::kInvalidData);
  Work w{block};
  if (w.handle() != 0) DB3CLOSE(block);
  write_gathered();
  w.restart_status();
  int handle = 0;
  DbaseHeader header;
  uint8_t raw[dbf::kHeaderSize];
  if (const int e = open_file(dbase_block_name(block), handle, header, raw)) return w.fail(e);
  const int failed = finish_file(handle, raw, header, 0);
  dos_close(handle);
  w.set_records(0);
  return w.fail(failed);
}

// DBIII.BIN as the module call sees it: each routine takes the block through its one text slot
// (the block itself when a variable is passed, a copy when an expression is).
namespace {
// The routine is a template argument, so each one gets a plain function of the type the table
// needs. Its return value is dropped; the outcome stays in the block.
template <int (*routine)(std::span<uint8_t>)>
RoutineResult on_block(std::span<ParameterSlot> slots) {
  if (!slots.empty() && slots[0].data) routine(std::span<uint8_t>(slots[0].data, slots[0].length));
  return RoutineResult::none();
}
const RoutineImplementation kRoutines[] = {
    {"DB3OPEN", on_block<DB3OPEN>},
    {"DB3ADD", on_block<DB3ADD>},
    {"DB3CLOSE", on_block<DB3CLOSE>},
    {"DB3EMPTY", on_block<DB3EMPTY>},
};
}  // namespace

const ModuleImplementation& dbase_module() {
  static const ModuleImplementation module{kRoutines};
  return module;
}

}  // namespace vd::platform
