/*
 * Builds, parses and restamps dBASE III headers, and creates or copies whole files. A field list
 * is checked, measured and laid out as bytes in memory before any file is touched; creation then
 * writes those bytes through the DOS handle layer. Copying reads its source through that layer but
 * writes the new file with plain Linux calls, so that it can be renamed into place, and it never
 * looks at the header it carries. No state is kept here between calls.
 */
#include "platform/dbase_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace vd::platform {

namespace {

using dbf::get_u16;
using dbf::get_u32;
using dbf::put_u32;

bool writable_layout(std::span<const DbaseField> fields) {
  if (fields.empty()) return false;
  for (const DbaseField& f : fields)
    if (f.name.empty() || f.name.size() > dbf::kMaxNameLength || f.length == 0) return false;
  // Both lengths are stored as 16-bit words, so a larger value would be cut by the casts in
  // dbase_header_bytes. The header limit allows 2046 fields: 32 + 32 * 2046 + 1 = 65505, while one
  // more gives 65537.
  return dbase_record_length(fields) <= 0xFFFF && dbase_header_length(fields) <= 0xFFFF;
}

// Writes all of `bytes` at `offset`; a short write is the full disk it stands for.
int write_all(int handle, uint64_t offset, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  if (const int e = dos_write_at(handle, offset, bytes, size, done)) return e;
  return done == size ? 0 : dos_fail({dos_err::kAccessDenied, dos_err::kDiskFull});
}

// A Linux write of everything, or the DOS error of what stopped it.
int write_fd(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    // A signal that arrives before anything was written is no failure; the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_fail_errno(errno);
    if (n == 0) return dos_fail({dos_err::kAccessDenied, dos_err::kDiskFull});
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// The permission bits a file created by an ordinary open would get.
mode_t created_mode() {
  // The mask can only be read by setting another, so it is put back at once. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copies the open source into a new temporary file beside target_path and renames it over the
// target.
int copy_into(int source, const std::string& target_path) {
  const size_t slash = target_path.rfind('/');
  // For a file in the root, such as /A.DBF, the part before the slash is empty, so the root is
  // named outright.
  const std::string directory = slash == 0 ? "/" : target_path.substr(0, slash);
  // A rename cannot cross file systems, hence the same directory. mkostemp replaces the six X's in
  // this string, which afterwards holds the real name.
  std::string temporary = target_path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return dos_fail_errno(errno);
  int failed = 0;
  uint8_t buffer[1 << 16];
  for (uint64_t offset = 0; !failed;) {
    size_t got = 0;
    // A read that succeeds with no bytes is the end of the source; an empty source gives an empty
    // copy.
    if ((failed = dos_read_at(source, offset, buffer, sizeof buffer, got)) != 0 || got == 0) break;
    failed = write_fd(fd, buffer, got);
    offset += got;
  }
  // mkostemp creates the file as 0600, which would shut other users out of the copy.
  if (!failed && ::fchmod(fd, created_mode()) != 0) failed = dos_fail_errno(errno);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!failed && ::fdatasync(fd) != 0) failed = dos_fail_errno(errno);
  // The descriptor is closed whatever happened, but an earlier failure stays the one reported.
  if (::close(fd) != 0 && !failed) failed = dos_fail_errno(errno);
  if (!failed && ::rename(temporary.c_str(), target_path.c_str()) != 0) failed = dos_fail_errno(errno);
  if (failed) {
    ::unlink(temporary.c_str());
    return failed;
  }
  // The rename itself reaches the disk with the directory.
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The copy already stands under its name, so a directory that cannot be opened or synced does
  // not fail the call.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace

size_t dbase_header_length(std::span<const DbaseField> fields) {
  // The last 1 is the terminator: three fields give 32 + 96 + 1 = 129.
  return dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 1;
}

size_t dbase_record_length(std::span<const DbaseField> fields) {
  size_t length = 1;  // the deletion flag
  for (const DbaseField& f : fields) length += f.length;
  return length;
}

void stamp_dbase_header(uint8_t* header, uint32_t records, const LocalTime& date) {
  // One byte holds the year as an offset from 1900: 2024 is stored as 124, and years outside 1900
  // to 2155 take the nearest end.
  header[dbf::kYearAt] = static_cast<uint8_t>(std::clamp(date.year - 1900, 0, 255));
  header[dbf::kMonthAt] = static_cast<uint8_t>(date.month);
  header[dbf::kDayAt] = static_cast<uint8_t>(date.day);
  put_u32(header + dbf::kRecordsAt, records);
}

std::vector<uint8_t> dbase_header_bytes(std::span<const DbaseField> fields, uint32_t records, const LocalTime& date) {
  if (!writable_layout(fields)) return {};
  // Zero filling matters: bytes not set below stay 0, and a name of ten letters still ends in a
  // NUL in its eleven bytes.
  std::vector<uint8_t> bytes(dbase_header_length(fields), 0);
  bytes[dbf::kVersionAt] = dbf::kVersion;
  bytes[dbf::kLanguageDriverAt] = dbf::kCodePage437;  // the cards' text is code page 437
  stamp_dbase_header(bytes.data(), records, date);
  dbf::put_u16(bytes.data() + dbf::kHeaderLengthAt, static_cast<uint16_t>(bytes.size()));
  dbf::put_u16(bytes.data() + dbf::kRecordLengthAt, static_cast<uint16_t>(dbase_record_length(fields)));
  uint8_t* d = bytes.data() + dbf::kHeaderSize;
  for (const DbaseField& f : fields) {
    std::copy(f.name.begin(), f.name.end(), d + dbf::kFieldNameAt);  // NUL padded by the zeros
    d[dbf::kFieldTypeAt] = static_cast<uint8_t>(f.type);
    d[dbf::kFieldLengthAt] = f.length;
    d[dbf::kFieldDecimalsAt] = f.decimals;
    d += dbf::kDescriptorSize;
  }
  *d = dbf::kTerminator;
  return bytes;
}

bool parse_dbase_header(const uint8_t* bytes, size_t size, DbaseHeader& header) {
  // The reads below reach fixed offsets up to byte 11, so the size is checked first.
  if (size < dbf::kHeaderSize) return false;
  const uint8_t version = bytes[dbf::kVersionAt];
  if (version != dbf::kVersion && version != dbf::kMemoVersion) return false;
  header.version = version;
  header.year = 1900 + bytes[dbf::kYearAt];
  header.month = bytes[dbf::kMonthAt];
  header.day = bytes[dbf::kDayAt];
  header.records = get_u32(bytes + dbf::kRecordsAt);
  header.header_length = get_u16(bytes + dbf::kHeaderLengthAt);
  header.record_length = get_u16(bytes + dbf::kRecordLengthAt);
  // DB3OPEN divides by the record length, so 0 must be refused here. On this refusal the fields of
  // `header` have already been filled in.
  return header.header_length >= dbf::kHeaderSize + 1 && header.record_length > 0;
}

int create_dbase_file(std::string_view name, std::span<const DbaseField> fields) {
  std::vector<uint8_t> bytes = dbase_header_bytes(fields, 0, local_time());
  // Checked before dos_create, which truncates: a bad layout leaves an existing file of that name
  // as it was.
  if (bytes.empty()) return dos_fail(dos_err::kInvalidData);
  bytes.push_back(dbf::kEndOfFile);
  int handle = 0;
  if (const int e = dos_create(name, handle)) return e;
  int failed = write_all(handle, 0, bytes.data(), bytes.size());
  if (!failed) failed = dos_commit(handle);
  // The handle must be closed before the delete below, since dos_delete refuses a file that is
  // still open through the layer.
  dos_close(handle);
  // A file that could not be written whole is not left behind as if it were a model.
  if (failed) dos_delete(name);
  return failed;
}

int copy_dbase_file(std::string_view from, std::string_view to) {
  int source = 0;
  // The source is opened first, so a missing or refused source returns before the target is
  // touched.
  if (const int e = dos_open(from, Access::read, Share::deny_write, source)) return e;
  std::string target;
  int failed = dos_resolve(to, NameUse::create, target);
  if (!failed) failed = copy_into(source, target);
  dos_close(source);
  return failed;
}

}  // namespace vd::platform
