// The data file: an 85-byte header, the descriptor area, then fixed-length records numbered from
// 1 (record n at data_offset + (n - 1) * record_length). Each record starts with its status byte
// and a 4-byte link: the first memo block of a live record, the next deleted record of a deleted
// one. DataFile is a declared file's control block: the header values as last read or written,
// and the run-time items the statements keep about the open file.
//
// This layer reads and writes the file; it takes no locks and rereads nothing by itself. A shared
// statement wraps these calls: header read and header write are separate so that it can take the
// header lock and reread around them, and the record-level ADD, PUT and DELETE leave the commit
// (which also gives the lock back) to commit_data_file at the end of the statement.
//
// A DOS refusal of a read or write stops the program (file_io.h); so does a short read of a
// record (36 "INVALID DATA FILE") and a memo chain that cannot be followed (60).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"
#include "runtime/files/memo_file.h"
#include "runtime/files/read_window.h"
#include "runtime/files/record_ahead.h"
#include "runtime/files/write_behind.h"

namespace vd {

inline constexpr uint16_t kDataSignature = 0x3343;  // "C3"

// Offsets of the header fields.
namespace header_at {
inline constexpr size_t signature = 0, attributes = 2, key_count = 4, record_count = 5,
                        deleted_count = 9, field_count = 13, picture_count = 15, array_count = 17,
                        record_length = 19, data_offset = 21, last_live = 25, first_live = 29,
                        free_head = 33, record_name = 37, memo_name = 49, file_prefix = 61,
                        record_prefix = 64, memo_length = 67, memo_width = 69, pending_marker = 71,
                        change_time = 75, change_date = 79, checksum = 83, end = 85;
}
static_assert(header_at::end == kFileHeaderSize);

// Record status bits.
namespace record_status {
inline constexpr uint8_t kAdded = 0x01, kChanged = 0x04, kDeleted = 0x10, kHeld = 0x40;
}

// Open states of a control block.
namespace open_state {
inline constexpr uint8_t kClosed = 0, kOpened = 1, kShared = 4, kReadOnly = 0x80;
}

// Position flags named by the data file; the statements add their own bits above these.
namespace position_flag {
inline constexpr uint16_t kCurrentValid = 0x0001, kHolding = 0x0002;
}

struct DataHeader {
  uint16_t signature = kDataSignature;
  uint16_t attributes = 0;
  uint8_t key_count = 0;
  uint32_t record_count = 0, deleted_count = 0;
  uint16_t field_count = 0, picture_count = 0, array_count = 0, record_length = 0;
  uint32_t data_offset = 0, last_live = 0, first_live = 0, free_head = 0;
  std::array<uint8_t, 12> record_name{}, memo_name{};
  std::array<uint8_t, 3> file_prefix{}, record_prefix{};
  uint16_t memo_length = 0, memo_width = 0;
  uint32_t pending_marker = 0, change_time = 0, change_date = 0;
  uint16_t checksum = 0;
};

// The plain 85 bytes of a header and back.
std::array<uint8_t, kFileHeaderSize> encode_header(const DataHeader& header);
DataHeader decode_header(std::span<const uint8_t, kFileHeaderSize> bytes);
// The header CREATE writes for a declaration: no records, no stamp yet.
DataHeader declared_header(const FileDeclaration& declaration);

// The combined change stamp other stations compare: change_time + (change_date mod 256) * 2^24.
inline uint32_t combined_stamp(uint32_t change_time, uint32_t change_date) {
  return change_time + ((change_date & 0xFF) << 24);
}

struct RecordHeader {
  uint8_t status = 0;
  uint32_t link = 0;
  bool deleted() const { return (status & record_status::kDeleted) != 0; }
};

// The control block of one declared file.
class DataFile {
 public:
  explicit DataFile(DeclaredFile& file);

  DeclaredFile& file;  // the declaration and the shared record and memo buffers
  const FileDeclaration& declaration() const { return file.declaration; }
  bool has_memo() const { return (header.attributes & file_attr::kMemo) != 0; }

  DataHeader header;  // the header values as last read or written

  uint16_t descriptor_bytes = 0;  // size of the descriptor area the program holds
  std::string path;               // full path of the data file, as registered
  int handle = -1;                // DOS handle of the open data file
  uint16_t scramble_key = 0;      // of an owned or encrypted file
  uint8_t open_state = open_state::kClosed;
  uint16_t position_flags = 0;
  uint8_t statement_code = 0;
  RecordHeader current;             // status byte and link last read or written
  uint32_t current_record = 0;      // POINTER
  uint32_t position_record = 0;     // where a sequential walk stands
  bool header_lock_held = false;
  bool header_lock_shared = false;   // held for reading: other readers hold it too
  int64_t header_lock_taken_us = 0;  // when it was taken (on the lease clock)
  uint32_t stamp_seen = 0;          // combined stamp when the position was taken
  std::vector<uint8_t> key_work;    // one key node buffer, allocated at OPEN
  MemoFile memo;
  // The 85 bytes at offset 0 as this station last read or wrote them (as they are on disk).
  std::array<uint8_t, kFileHeaderSize> disk_header{};
  // Opened exclusively: nobody else writes the files, so what this station read stays true.
  bool alone = false;
  // Record slots read in pieces: a file opened exclusively keeps them for as long as it is open;
  // a shared one only while this station holds the header lock.
  ReadWindow window;
  std::vector<uint8_t> slot_scratch;  // a slot read past the window
  // The records (and memo blocks) a walk in key order reads next, once one walks this file;
  // both windows serve from it.
  std::unique_ptr<RecordAhead> records_ahead;
  // A commit held back by the deferred commit (commits_deferred).
  bool commit_pending = false;
  // Under the deferred commit a file opened exclusively holds back the records and memo blocks
  // that ADD appends and the header (disk_header) that goes with them, and writes them out in
  // one piece each, memo first, then records, then the header, so that the files on disk always
  // agree with one another: before any other write or a read, at the limit, and at the commit.
  WriteBehind behind;
  // Records DELETE marked deleted that join the deleted chain once that is on the disk.
  std::vector<uint32_t> deleted_unchained;
  bool unsynced = false;  // written since its last commit
  bool header_behind = false;
  bool direct_since_out = false;  // a write went to the file since: the header goes there too

  // Sets the owner password of an owned or encrypted file (this system's files have none).
  void set_owner(std::string_view password);
  // Back to a closed control block; files are not touched.
  void reset();
};

// Which DOS file a failure of CREATE or OPEN concerns, so that the statement can post it or stop
// with the right context.
enum class FileRole : uint8_t { Data, Memo, Key };
struct FileFailure {
  int error = 0;
  FileRole role = FileRole::Data;
  size_t key_index = 0;  // for FileRole::Key: the key's place in the declaration, from 0
  std::string path;      // the data or memo file's path (the statement names a key file itself)
  explicit operator bool() const { return error != 0; }
};

// ---- Header ----

// Reads the 85 header bytes at offset 0 and checks them: 36 when short or the signature is wrong,
// 47 when the owned or encrypted bit differs from the declaration, 36 when an owned file's
// checksum does not match. Leaves the control block alone.
int read_header(DataFile& f, DataHeader& header);
// The control block takes over every header value (OPEN), or the values another station may have
// changed (the shared protocol's reread).
void take_header(DataFile& f, const DataHeader& header);
void take_shared_values(DataFile& f, const DataHeader& header);
// Rebuilds the 85 bytes from the control block and writes them at offset 0.
void write_header(DataFile& f);

// ---- CREATE and OPEN ----

// Writes a new empty data file at path (the header with the current change stamp, then the
// descriptors), calls create_key for every KEY (not for an INDEX) so that the statement creates
// its key file, and with the memo attribute creates the memo file. The data file is closed again;
// the statement then opens it as OPEN does. Failures: the DOS error of creating the data file
// (FileRole::Data), 45 for a memo file that cannot be created (FileRole::Memo).
FileFailure create_data_file(DataFile& f, std::string_view path,
                             const std::function<void(size_t key_index)>& create_key);

// The checks of OPEN after the header was read (f.handle and f.path set, the data file
// registered): the refused bit (27), record length, key count, memo, owned, encrypted and reclaim
// bits and the record structure (47), the field descriptors (47), the memo length (47), the memo
// file opened with dos_mode (its DOS error, 51, 8, or 60), every key descriptor (38 short, 42
// disagreeing). On success the control block takes over the header, gets its key work buffer and
// has the memo file open; rewrite_header tells that the header's create bit differed from the
// program's and has been changed in the control block, so the statement writes the header under
// its lock. On a failure the memo file is closed again; the data file is the statement's.
struct OpenResult {
  FileFailure failure;
  bool rewrite_header = false;
};
OpenResult verify_open(DataFile& f, const DataHeader& header, uint8_t dos_mode);
// read_header followed by verify_open, for an opening that does not wait.
OpenResult read_and_verify(DataFile& f, uint8_t dos_mode);

// Read-ahead for a file opened exclusively (its windows, and under the deferred commit its
// writes held back), or none for a shared one.
void enable_read_ahead(DataFile& f, bool on);
// Writes out what the deferred commit holds back (memo blocks, records, header, in that order).
void write_behind_out(DataFile& f);
// Whether the memo's writes may be held back with the data file's (while nobody else writes the
// files: opened exclusively, or a writing pass keeping the header lock of a shared file).
void hold_back_memo_writes(DataFile& f, bool on);

// Closes the memo file and the data file and unregisters them; the control block is reset.
void close_data_file(DataFile& f);

// ---- Records ----

// Where record n begins.
uint64_t record_offset(const DataFile& f, uint32_t n);
// Reads the status byte and link of record n into f.current; true when the record is live, in
// which case the record data is read into the record buffer too (unscrambled).
bool read_record(DataFile& f, uint32_t n);
RecordHeader read_record_header(DataFile& f, uint32_t n);
// The data of record n (unscrambled) into out, which has the record's length; f.current and the
// record buffer are left alone. A record the file does not hold whole stops the program (36).
void read_record_data(DataFile& f, uint32_t n, std::span<uint8_t> out);
uint8_t read_status(DataFile& f, uint32_t n);
// Writes the record header and the record buffer's data at record n; f.current becomes header.
void write_record(DataFile& f, uint32_t n, const RecordHeader& header);
void write_record_header(DataFile& f, uint32_t n, const RecordHeader& header);

// The memo of f.current into the memo buffer (blanks for a deleted record or link 0). 0 or 60.
int read_memo(DataFile& f);

// Sets change_date and change_time from the clock so that the combined stamp moves forward.
void set_change_stamp(DataFile& f);

// ADD at the record level: takes a deleted record (reclaim) or a new one, writes the memo, status
// 0x01, the link and the data, moves last_live and first_live, stamps and writes the header.
// f.current and f.current_record become the new record; its number is returned.
uint32_t add_record(DataFile& f);

// The records a live-record walk visited (low..high, inclusive; empty when low is 0), so the
// statement can tell whether the sequential position was among them.
struct WalkRange {
  uint32_t low = 0, high = 0;
  bool contains(uint32_t n) const { return low != 0 && n >= low && n <= high; }
};
struct DeleteWalks {
  WalkRange backward;  // walked for a new last_live: EOF if the position is in it
  WalkRange forward;   // walked for a new first_live: BOF if the position is in it
};
// The nearest live record before n (0 when none), and after n up to record_count.
uint32_t live_before(DataFile& f, uint32_t n, WalkRange* visited = nullptr);
uint32_t live_after(DataFile& f, uint32_t n, WalkRange* visited = nullptr);

// DELETE at the record level of record n, whose header is f.current: marks it deleted (clearing
// the held bit), moves last_live and first_live, counts it deleted, stamps and writes the header,
// and gives up its memo. The record joins the head of the deleted chain, and its memo blocks the
// free chain, at after_deletions_committed.
DeleteWalks delete_record(DataFile& f, uint32_t n);
// After the data file's commit, under the header lock of a shared file: the records deleted
// since join the deleted chain and the memo chains given up (DELETE, PUT) the free chain, and
// the header is written; none of it is committed yet (the next commit or CLOSE does it).
bool has_work_after_commit(const DataFile& f);
void after_deletions_committed(DataFile& f);

// PUT at the record level of record n: the memo update, then the status byte last read with 0x04
// set and the held bit cleared, the link and the data. With keys_changed the change stamp is set
// and the header written.
void put_record(DataFile& f, uint32_t n, bool keys_changed);

// Commits the data file to disk (after every ADD, PUT and DELETE); while commits are deferred
// it only notes that it has to, and commit_pending_data_file makes the commit later (of the memo
// file first, then the data file). Closing makes it as well.
void commit_data_file(DataFile& f);
void commit_pending_data_file(DataFile& f);
// Commits the memo file and the data file now, when anything was written to them since their
// last commit, whether commits are deferred or not.
void commit_data_file_now(DataFile& f);

// The path of a companion file: the data file's path with ext (such as "MEM") in place of its
// extension.
std::string companion_path(std::string_view data_path, std::string_view ext);

}  // namespace vd
