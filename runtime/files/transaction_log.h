// Rolling back a transaction that another program left behind. Such a program writes, before
// every change of a data, key or memo file, the bytes it is about to overwrite into a per-file
// log (the file's path with ".LOG"), and lists every file of the transaction in a master log.
// This engine never starts a transaction; it only undoes one whose owner is gone, when a header
// wait finds a data file locked for good and a log beside it.
//
// Per-file log: an 81-byte header (2 unused bytes, the master log's path, 79 bytes, zero
// terminated), the sentinel (position 0, length 79, file number 0), then for each change its
// before-image followed by an 8-byte trailer: position (4), length (2; 0 for an append, which is
// undone by cutting the file back), file number (2). The rollback reads trailers from the end,
// so changes are undone last first, cutting the log back after each.
//
// Master log: 83-byte records of file number (2, not 0), the file number whose log holds this
// file's changes (2; 0 when it has its own log) and the full path (79, zero terminated).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

namespace transaction_log {
inline constexpr size_t kHeaderSize = 81, kPathSize = 79, kTrailerSize = 8, kMasterRecordSize = 83;
inline constexpr size_t kPieceSize = 2048;  // before-images are copied back in pieces of this size
inline constexpr int kUnableToRollback = 65;
}  // namespace transaction_log

// The log-active value: the master log's handle while a rollback runs (-1 otherwise) and its path.
struct TransactionLogState {
  int master_handle = -1;
  std::string master_path;
  void reset() { *this = TransactionLogState{}; }
};
TransactionLogState& transaction_log_state();
bool rollback_active();

// The per-file log of a data file when one exists (a plain file, not a directory); else empty.
std::string pending_log(std::string_view data_path);

// What starting a rollback from a per-file log came to.
enum class RollbackStart : uint8_t {
  OwnerAlive,   // the log could not be opened exclusively: its owner still works
  Ignored,      // the log is shorter than its header; nothing was done
  NothingToDo,  // the master log does not exist
  MasterBusy,   // the master log could not be opened exclusively: 59 is posted
  RolledBack,   // every change was undone and the logs deleted
};

// The header wait's stale-lock path: opens the per-file log exclusively, takes the master log's
// path from its header and runs the rollback. Fatal failures stop the program with 65 "UNABLE TO
// ROLLBACK TRANSACTION".
RollbackStart start_rollback(const std::string& log_path);

// The rollback from the master log at master_path: 0, or 59 posted when the master log cannot
// be opened exclusively; 0 too when it does not exist (nothing to do). Every open file of the
// program is marked as being rolled back; afterwards each one whose file was undone has its
// header and key roots reread, no current record and its header lock given back.
int roll_back(const std::string& master_path);

}  // namespace vd
