// The dBASE module: the routines that stand where DBIII.BIN's stood, working on the dBASE file
// block the application passes whole to each of them. The block names the file and carries the
// record image; its work area holds what the module keeps between calls (the open handle, the
// record count, the lengths) and the outcome of the calls, which the module itself reports to
// nobody: a caller that wants to know reads the status word.
//
// The block (316 bytes as the application declares it):
//   0      BYTE    3
//   1..78  STRING  the file name, blank (or NUL) padded
//   79     BYTE    NUL
//   80..176        the module's work area:
//     80   SHORT   status: the DOS error of the first failure since DB3OPEN or DB3EMPTY, else 0
//     82   SHORT   the DOS handle of the open file, 0 when none
//     84   LONG    the records in the file
//     88   SHORT   the file's header length
//     90   SHORT   its record length
//     92   SHORT   the DOS 3 extended error of the failure in the status (39: the disk is full)
//   177    SHORT   the length of the block
//   179    BYTE    0
//   180..          the record image: the deletion flag and the fields, one dBASE record
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vd::platform {

namespace dbase_block {
inline constexpr size_t kNameAt = 1, kNameSize = 78;
inline constexpr size_t kStatusAt = 80, kHandleAt = 82, kRecordsAt = 84, kHeaderLengthAt = 88,
                        kRecordLengthAt = 90, kExtendedAt = 92;
inline constexpr size_t kWorkAreaAt = 80, kWorkAreaSize = 97;
inline constexpr size_t kLengthAt = 177, kImageAt = 180;
}  // namespace dbase_block

// The file name the block holds: its name field up to the first NUL, trailing blanks removed.
std::string dbase_block_name(std::span<const uint8_t> block);
// The status word of the block (0 when all went well), and the extended error that goes with it.
int dbase_block_status(std::span<const uint8_t> block);
int dbase_block_extended_status(std::span<const uint8_t> block);

// DB3OPEN: opens the named dBASE III file for reading and writing, to itself (deny-all), and
// checks that its record length is the length of the block's record image (else 13). The status
// starts again from this call. A block already open is closed first.
int DB3OPEN(std::span<uint8_t> block);
// DB3ADD: appends the record image as a new record of the open file. Records added one after
// the other are gathered and written in pieces; the next DB3CLOSE, DB3OPEN or DB3EMPTY writes
// what is gathered first, and a failure to write them is the status of the call that wrote them.
int DB3ADD(std::span<uint8_t> block);
// DB3CLOSE: stamps the header with today's date and the record count, ends the records with the
// end-of-file byte, commits the file to disk and closes it.
int DB3CLOSE(std::span<uint8_t> block);
// DB3EMPTY: removes every record of the named file (which need not be open), keeping its header
// and fields: the file ends after its header with the end-of-file byte, its count is 0, its date
// today's. The status starts again from this call.
int DB3EMPTY(std::span<uint8_t> block);

}  // namespace vd::platform
