// dBASE III files, as the published format lays them out: a 32-byte header (version byte 0x03,
// the date of the last update as year - 1900, month, day, the record count, the header length
// and the record length, all little-endian, and at byte 29 the mark of the text's code page,
// which files made here set to code page 437), one 32-byte descriptor per field (name of up to ten
// letters NUL padded in eleven bytes, type letter, length, decimal count), the terminator 0x0D,
// the records of fixed length (a deletion flag, ' ' for a live record or '*', then the fields as
// text: character fields blank padded, numeric fields right-aligned) and the end-of-file byte
// 0x1A. The header length counts the header, the descriptors and the terminator.
//
// Every call returns 0 or a DOS error number (dos_error.h). Names are DOS names (dos_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vd::platform {

namespace dbf {
inline constexpr uint8_t kVersion = 0x03;      // dBASE III without memo file
inline constexpr uint8_t kMemoVersion = 0x83;  // dBASE III with a .DBT memo file
inline constexpr uint8_t kTerminator = 0x0D;
inline constexpr uint8_t kEndOfFile = 0x1A;
inline constexpr uint8_t kLive = ' ', kDeleted = '*';
inline constexpr size_t kHeaderSize = 32, kDescriptorSize = 32, kNameSize = 11;
inline constexpr size_t kMaxNameLength = 10;
// The header's fields. The language driver mark says which code page the text is in.
inline constexpr size_t kVersionAt = 0, kYearAt = 1, kMonthAt = 2, kDayAt = 3, kRecordsAt = 4,
                        kHeaderLengthAt = 8, kRecordLengthAt = 10, kLanguageDriverAt = 29;
inline constexpr uint8_t kCodePage437 = 0x01;  // the mark of code page 437 (US MS-DOS)
// A field descriptor's.
inline constexpr size_t kFieldNameAt = 0, kFieldTypeAt = 11, kFieldLengthAt = 16, kFieldDecimalsAt = 17;

// The format's numbers, little-endian.
inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace dbf

// One field of a record layout: 'C' character, 'N' numeric, 'D' date, 'L' logical.
struct DbaseField {
  std::string_view name;
  char type = 'C';
  uint8_t length = 0;
  uint8_t decimals = 0;
};

// What a header says.
struct DbaseHeader {
  uint8_t version = 0;
  int year = 0, month = 0, day = 0;  // four-digit year
  uint32_t records = 0;
  uint16_t header_length = 0, record_length = 0;
};

// The header length and record length of a layout.
size_t dbase_header_length(std::span<const DbaseField> fields);
size_t dbase_record_length(std::span<const DbaseField> fields);

// The header, the descriptors and the terminator of a file with these fields and `records`
// records, dated `date`. Empty when the layout cannot be written (no fields, a name that is
// empty or longer than ten letters, a field of length 0, a record longer than 65535 bytes).
std::vector<uint8_t> dbase_header_bytes(std::span<const DbaseField> fields, uint32_t records, const LocalTime& date);

// Reads a header; false when the bytes are not the header of a dBASE III file (version, header
// length that cannot hold the terminator, record length 0).
bool parse_dbase_header(const uint8_t* bytes, size_t size, DbaseHeader& header);

// Writes the date of the last update and the record count into a 32-byte header.
void stamp_dbase_header(uint8_t* header, uint32_t records, const LocalTime& date);

// Creates (or replaces) a file with these fields and no records, dated today: the header, the
// descriptors, the terminator and the end-of-file byte. A layout that cannot be written gives 13.
int create_dbase_file(std::string_view name, std::span<const DbaseField> fields);

// Copies the file `from` to `to` whole. The copy is written under a temporary name in the
// directory of `to`, committed to disk and renamed over `to`, so `to` is either the old file or
// the complete copy, never a part. The source is opened deny-write, so a file that another
// station is changing is refused (5) rather than copied half-changed.
int copy_dbase_file(std::string_view from, std::string_view to);

}  // namespace vd::platform
