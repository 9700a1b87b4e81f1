// The engine's state of one declared file while the statements work on it: the data file's
// control block, one key file per declared key with its saved value, the order and the
// sequential position, the EOF and BOF marks, and the hold request. Internal to the engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/data_file.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_file.h"

namespace vd {

// Statement codes: they decide whether the failures of an opening are posted or fatal.
namespace statement {
inline constexpr uint8_t kSet = 1, kGet = 2, kNext = 3, kPrevious = 4, kAdd = 5, kPut = 6, kDelete = 7,
                         kOpen = 9, kShare = 14, kSkip = 18, kBuild = 22, kRollback = 24;
}

// The DOS open modes: SHARE read/write deny-none, OPEN and implicit openings read/write
// deny-write, a transaction log read/write deny-all.
inline constexpr uint8_t kShareMode = 0x42, kOpenMode = 0x22, kExclusiveMode = 0x12;

enum class Order : uint8_t { None, Physical, Key };

struct FileControl {
  explicit FileControl(DeclaredFile& f);

  DeclaredFile& file;
  DataFile data;
  std::vector<std::unique_ptr<KeyFile>> keys;
  // Each key's value of the record last read or written. A read keeps only a copy of the record
  // bytes; the values are made from it when PUT or DELETE first asks (saved_value).
  std::vector<KeyValue> saved;
  std::vector<uint8_t> saved_record;
  bool saved_stale = false;
  uint32_t saved_on_disk = 0;  // a file opened exclusively: the record to read them from

  Order order = Order::None;
  size_t order_key = 0;
  KeyPosition key_position;  // the position in key order
  KeyPosition walk_start, walk_position;  // NEXT and PREVIOUS work on these
  // A walk forward in key order: the leaf it was last in, and the last leaf whose records it has
  // asked to be read ahead.
  uint32_t ahead_leaf = 0, ahead_through = 0;
  uint64_t ahead_drops = 0;  // the read-ahead's drops when they were asked
  uint32_t walked = 0;  // NEXTs in key order since the last SET: a short look needs no read-ahead
  bool start_pending = false;
  bool forward_mark = false, backward_mark = false;  // positioned: read the position itself
  bool eof = true, bof = true;
  bool current_valid = false;
  bool stale_lock_cleared = false;  // an opening cleared a stale lock: its header is written once open
  bool counted_in = false;          // this station counts in the set's open marker (open_marker.h)
  // ADD, PUT, DELETE or BUILD began to write and has not ended: a close then leaves the open
  // marker's count, since the files may be out of step.
  bool statement_unfinished = false;
  // A shared file: the last header read was made under the header lock with nobody holding the
  // whole file (header_read_clean), and the keys' headers, roots and cached nodes are what the
  // key files held when the data file's header had the bytes of data.disk_header (keys_trusted).
  bool header_read_clean = false;
  bool keys_trusted = false;
  // The statement under way only reads: it takes the header lock shared (begin_reading).
  bool reading = false;

  // NEXT and PREVIOUS read the memo (read_memos); the current record's memo was not read.
  bool memos_read = true;
  bool memo_unread = false;

  bool hold_requested = false;
  std::optional<int> hold_limit;  // seconds
  bool holding = false;
  bool whole_file_locked = false;  // this station set the header's locked bit (taken over by a rollback)

  bool open() const { return (data.open_state & 0x7F) != open_state::kClosed; }
  bool shared() const { return (data.open_state & 0x7F) == open_state::kShared; }
  bool read_only() const { return (data.open_state & open_state::kReadOnly) != 0; }
  uint32_t& position() { return data.position_record; }
  // A key's inserts handed to its own thread are done before anything else uses the key.
  KeyFile& key(size_t k) {
    keys[k]->settle_inserts();
    return *keys[k];
  }
};

FileControl& control(DeclaredFile& file);
// Every declared file's control block that is open (a rollback visits them).
void for_each_open_file(const std::function<void(FileControl&)>& visit);
const FileControl* find_control(const DeclaredFile& file);
// Drops every control block (the files must be closed).
void forget_controls();

// The data file's full path from the declaration's NAME (".DAT" added when it has no extension):
// 0, 45 for a name DOS would refuse, 66 for an extension of the engine's own files.
int declared_data_path(const FileDeclaration& d, std::string& path);

// Fatal failures name the file when the engine knows its path, else the statement.
[[noreturn]] void file_fatal(FileControl& f, int number, std::string_view statement_text);

// The implicit opening of a closed file by a statement (its failures are fatal).
void open_implicitly(FileControl& f, uint8_t code, std::string_view statement_text);
// Opening with the statement code (OPEN 9, SHARE 14, implicit 1 or 2, BUILD 22 without keys).
// Returns 0 or the posted error (for codes 9 and 14; other codes halt on failure).
int open_file(FileControl& f, uint8_t code, std::string_view statement = {});
void close_file(FileControl& f);

// The shared protocol (file_sharing.cpp). begin takes the header lock and rereads the header of
// a shared file (waiting while another program holds it) and takes over its values; keep tells
// whether the lock is kept for the statement. end gives the lock back.
void begin_shared(FileControl& f, bool keep);
// Key writes held back go to the key files (except those the deferred commit keeps for a file
// opened exclusively), then the header lock is given back.
void end_statement(FileControl& f);
// After the data file's commit: the deleted records join the deleted chain and the notes given
// up the free chain (under the header lock of a shared file, taken again for it).
void finish_after_commit(FileControl& f);
// Takes and gives back the header lock of a shared file (a read-only file never locks): shared
// while the statement only reads (f.reading), else exclusively. A lock kept shared by a pass is
// given up first when the statement writes.
void lock_header(FileControl& f);
void unlock_header(FileControl& f);

// The header lock between readers and writers (header_lock.cpp). One request for it in the way
// the statement needs, waiting at most timeout_ms: 0 taken, 33 another station holds it,
// anything else: the file system offers no locks.
int request_header_lock(FileControl& f, int timeout_ms);
// The same for a reader that is no statement (the utility's check, through a handle of its own):
// byte 0 shared, after any writer waiting at the gate.
int request_shared_header_lock(int handle, int timeout_ms);
// What goes with taking and giving back the header lock: the windows of a shared file read in
// pieces only while it is held; a lock kept by a pass is no longer kept.
void header_lock_taken(FileControl& f);
void header_lock_given_back(FileControl& f);
// How long a reading statement's shared lock is kept for the reading statements that follow it
// (a hold, header_lock.cpp): at most this many statements (EOF and NEXT for each of some 8,000
// cards), until no statement came for kIdleMicroseconds, and kKeepMicroseconds at the longest.
// Another station waits for a pass at most that long; usually a hold of a pass ends with its
// statements, within a millisecond. The longest time only bounds a pass that goes on reading
// slowly but without a pause (a listing of a few thousand cards on a slow machine).
inline constexpr uint32_t kKeepStatements = 16384;
inline constexpr int64_t kIdleMicroseconds = 2000;
inline constexpr int64_t kKeepMicroseconds = 500'000;
// A writing pass (below) keeps its lock this long, looked at when each statement ends.
inline constexpr int64_t kKeepWritingMicroseconds = 2000;
// The statements that only read (SET, NEXT, PREVIOUS, SKIP, GET, RECORDS, EOF, BOF) begin and
// end with these instead of begin_shared and end_statement: a read that holds a record, or
// gives up a record held, counts as writing. The lock a statement took shared may stay for the
// next reading statements on the file; the next statement of any other kind, on any file, or a
// wait of the program (before_waiting) lets go of it, and so does the end of its hold. SET
// begins a new pass: it takes the lock anew unless the hold kept has half of it left.
void begin_reading(FileControl& f, bool new_pass = false);
void end_reading(FileControl& f);
// ADD, PUT and DELETE begin and end with these. Under the deferred commit a shared file keeps
// its lock (exclusively) for the statements that follow, for as long as a reading statement's
// may be kept, counted at the end of each statement; meanwhile nobody else reads or writes the
// files, so the file works as one opened exclusively (its writes held back, its key nodes kept)
// and everything held back goes to the files before the lock is given back. It is given back as
// a kept shared lock is, except that its time is looked at only when a statement ends.
void begin_writing(FileControl& f);
void end_writing(FileControl& f);
void let_go_kept_lock();
// Tests: every statement takes the header lock exclusively and keeps nothing, without the gate,
// as the stations of the first pattern did.
void use_first_pattern(bool on);
// The header read with waiting of OPEN and SHARE (code) and of the shared statements.
void read_header_waiting(FileControl& f, uint8_t code, bool keep_lock, DataHeader& header);
void reset_sharing_state();
// Rereads a key's header and root node in a shared file.
void refresh_key(FileControl& f, size_t k);
// A record this station holds is released on disk.
void release_hold(FileControl& f);
// Reads record n for a statement, honouring the hold request: true when it is live. posts 43
// and gives false when a hold's time limit passes.
bool read_for_statement(FileControl& f, uint32_t n, bool& gave_up);

// Builds every key's value of the record buffer.
KeyValue key_value_of(FileControl& f, size_t k);
void save_key_values(FileControl& f, bool copy = false);
// The saved value of key k, made from the record as it was read.
const KeyValue& saved_value(FileControl& f, size_t k);
// Whether a position in key order moved with another station's change; if so the key is reread
// and the position's entry found again (true when the entry is gone and pos names the next one).
bool follow_changes(FileControl& f);
// The EOF and BOF marks of the order key after an update moved its entries.
void marks_after_update(FileControl& f);

}  // namespace vd
