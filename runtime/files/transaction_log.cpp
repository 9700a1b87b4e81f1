// The rollback of a transaction another program left behind: every file the master log names is
// opened, every per-file log is undone from its end back to its sentinel, the locked bit of every
// data file of the transaction is cleared, and the logs are deleted.
#include "runtime/files/transaction_log.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"

namespace vd {

using namespace transaction_log;

namespace {

TransactionLogState log_state;

constexpr char kFromRollback[] = "ERROR FROM ROLLBACK";
constexpr int kLockAttempts = 1000;

[[noreturn]] void unable(std::string_view where) {
  post_error(kUnableToRollback);
  halt(where, kUnableToRollback);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool same_path(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool ends_in_dat(std::string_view path) {
  return path.size() >= 4 && same_path(path.substr(path.size() - 4), ".DAT");
}

// A zero-terminated path field, trailing blanks removed.
std::string path_field(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s.push_back(static_cast<char>(p[i]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool plain_file_exists(std::string_view path) {
  platform::DosFind find;
  return platform::dos_find_first(path, 0, find) == 0;
}

// The handle of a registered file, or -1.
int registered_handle(std::string_view path) {
  for (const OpenFileEntry& e : open_files().entries())
    if (same_path(e.path, path)) return e.handle;
  return -1;
}

// Opens and registers a file of the rollback; a failure stops the program with 65 naming it.
int open_for_rollback(const std::string& path, std::initializer_list<uint8_t> modes) {
  int handle = -1;
  bool opened = false;
  for (uint8_t mode : modes)
    if (platform::dos_open(path, mode, handle) == 0) {
      opened = true;
      break;
    }
  if (!opened) unable(path);
  if (open_files().add(path, handle, OpenKind::Other, nullptr) != 0) {
    platform::dos_close(handle);
    unable(path);
  }
  return handle;
}

void close_registered(int handle) {
  open_files().remove(handle);
  if (platform::dos_close(handle) != 0) unable(kFromRollback);
}

// One file of the transaction, as its master log record names it.
struct LoggedFile {
  uint16_t number = 0;
  std::string path;
  int data = -1;
  bool borrowed = false;  // already open in this program: its own handle is used and kept
  int log = -1;           // the log that holds its changes (its own, or another file's)
  bool own_log = false;
  std::string log_path;
};

// Copies the before-images of one per-file log back, last change first, cutting the log back
// after each, until the sentinel is reached.
void undo_log(const LoggedFile& owner, const std::vector<LoggedFile>& files) {
  const uint64_t first_change = kHeaderSize + kTrailerSize;  // the sentinel follows the header
  std::vector<uint8_t> piece(kPieceSize);
  for (;;) {
    const uint64_t size = file_size(owner.log);
    if (size < first_change) unable(kFromRollback);  // no sentinel before the header
    std::array<uint8_t, kTrailerSize> trailer{};
    if (read_at(owner.log, size - kTrailerSize, trailer.data(), trailer.size()) != trailer.size()) unable(kFromRollback);
    const uint32_t position = get_u32(trailer.data());
    const uint16_t length = get_u16(trailer.data() + 4);
    const uint16_t number = get_u16(trailer.data() + 6);
    if (number == 0) return;  // the sentinel: every change is undone
    const auto target = std::find_if(files.begin(), files.end(), [&](const LoggedFile& f) { return f.number == number; });
    if (target == files.end()) unable(kFromRollback);
    if (size - kTrailerSize < first_change + length) unable(kFromRollback);
    const uint64_t image = size - kTrailerSize - length;
    if (length == 0) {
      set_file_size(target->data, position);  // an append: the file goes back to its old length
    } else {
      for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, length - done));
        if (read_at(owner.log, image + done, piece.data(), n) != n) unable(kFromRollback);
        write_at(target->data, position + done, piece.data(), n);
        done += n;
      }
    }
    set_file_size(owner.log, image);
  }
}

// An open file of the program whose file was undone: its header and key roots come from the
// disk again, it has no current record, and it gives its header lock back.
void after_undo(FileControl& f) {
  DataHeader h;
  if (const int e = read_header(f.data, h)) file_fatal(f, e, kFromRollback);
  take_shared_values(f.data, h);
  f.whole_file_locked = (h.attributes & file_attr::kLocked) != 0;
  f.current_valid = false;
  f.data.current_record = 0;
  // The undo wrote the files behind everything read ahead or held.
  f.data.window.reset();
  f.data.memo.window.reset();
  f.keys_trusted = false;
  for (auto& key : f.keys)
    if (key->is_open()) key->refresh();
  unlock_header(f);
}

// The header's locked bit cleared under the header lock (a few attempts while another station
// holds it; a file that cannot lock at all counts as locked).
void clear_locked_bit(int handle) {
  uint8_t word[2];
  if (read_at(handle, 2, word, 2) != 2) return;
  const uint16_t attributes = static_cast<uint16_t>(get_u16(word) & ~file_attr::kLocked);
  bool locked = false, obtained = false;
  for (int attempt = 0; attempt < kLockAttempts && !obtained; ++attempt) {
    const int e = platform::dos_lock(handle, 0, 1);
    if (e == 0) obtained = locked = true;
    else if (e != platform::dos_err::kLockViolation) obtained = true;
    else poll(nullptr, 0, 1);
  }
  if (!obtained) return;
  put_u16(word, attributes);
  write_at(handle, 2, word, 2);
  if (locked) platform::dos_unlock(handle, 0, 1);
}

}  // namespace

TransactionLogState& transaction_log_state() { return log_state; }
bool rollback_active() { return log_state.master_handle >= 0; }

std::string pending_log(std::string_view data_path) {
  std::string log = companion_path(data_path, "LOG");
  return plain_file_exists(log) ? log : std::string{};
}

RollbackStart start_rollback(const std::string& log_path) {
  int log = -1;
  if (platform::dos_open(log_path, kExclusiveMode, log) != 0) return RollbackStart::OwnerAlive;
  std::array<uint8_t, kHeaderSize> header{};
  uint64_t at = 0;
  size_t got = 0;
  const bool whole = platform::dos_seek(log, 0, platform::Origin::start, at) == 0 &&
                     platform::dos_read(log, header.data(), header.size(), got) == 0 && got == header.size();
  // The rollback opens the log again itself, with the other files of the transaction.
  platform::dos_close(log);
  if (!whole) return RollbackStart::Ignored;
  const std::string master = path_field(header.data() + 2, kPathSize);
  if (master.empty() || !plain_file_exists(master)) return RollbackStart::NothingToDo;
  return roll_back(master) == 0 ? RollbackStart::RolledBack : RollbackStart::MasterBusy;
}

int roll_back(const std::string& master_given) {
  if (!plain_file_exists(master_given)) return 0;
  std::string master_path;
  if (full_path(master_given, master_path) != 0) master_path = master_given;
  int master = -1;
  if (platform::dos_open(master_path, kExclusiveMode, master) != 0) {
    post_error(err::kLogoutActive);
    return err::kLogoutActive;
  }
  if (open_files().add(master_path, master, OpenKind::Other, nullptr) != 0) {
    platform::dos_close(master);
    unable(master_path);
  }
  log_state.master_handle = master;
  log_state.master_path = master_path;

  // Every file of the transaction with the log that holds its changes.
  std::vector<LoggedFile> files;
  std::array<uint8_t, kMasterRecordSize> record{};
  for (uint64_t at = 0; read_at(master, at, record.data(), record.size()) == record.size(); at += record.size()) {
    LoggedFile file;
    file.number = get_u16(record.data());
    const uint16_t log_of = get_u16(record.data() + 2);
    const std::string named = path_field(record.data() + 4, kPathSize);
    if (full_path(named, file.path) != 0) unable(named);
    file.data = registered_handle(file.path);
    file.borrowed = file.data >= 0;
    if (!file.borrowed) file.data = open_for_rollback(file.path, {kOpenMode, kShareMode});
    if (log_of == 0) {
      file.own_log = true;
      file.log_path = companion_path(file.path, "LOG");
      file.log = open_for_rollback(file.log_path, {kExclusiveMode});
    } else {
      const auto holder = std::find_if(files.begin(), files.end(),
                                       [&](const LoggedFile& f) { return f.number == log_of && f.own_log; });
      if (holder == files.end()) unable(file.path);
      file.log = holder->log;
    }
    files.push_back(std::move(file));
  }

  // The program's open files are being rolled back; none keeps its header lock meanwhile.
  std::vector<std::pair<FileControl*, uint8_t>> codes;
  for_each_open_file([&](FileControl& f) {
    codes.emplace_back(&f, f.data.statement_code);
    f.data.statement_code = statement::kRollback;
    unlock_header(f);
    if (f.shared()) {
      DataHeader h;
      if (const int e = read_header(f.data, h)) file_fatal(f, e, kFromRollback);
      take_shared_values(f.data, h);
    }
  });

  for (const LoggedFile& file : files) {
    if (!file.own_log) continue;
    undo_log(file, files);
    for_each_open_file([&](FileControl& f) {
      if (same_path(f.data.path, file.path)) after_undo(f);
    });
  }

  for (const LoggedFile& file : files)
    if (ends_in_dat(file.path)) clear_locked_bit(file.data);
  for (const LoggedFile& file : files) {
    if (file.borrowed) continue;
    close_registered(file.data);
  }
  for (const LoggedFile& file : files) {
    if (!file.own_log) continue;
    close_registered(file.log);
    platform::dos_delete(file.log_path);
  }
  close_registered(master);
  platform::dos_delete(master_path);
  log_state.reset();
  for (auto [f, code] : codes) f->data.statement_code = code;
  return 0;
}

}  // namespace vd
