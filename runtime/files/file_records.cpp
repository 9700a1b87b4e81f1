// Record statements: GET by number, key value or ordinal; ADD, PUT and DELETE keeping every key
// up to date; RECORDS, EOF, BOF and POINTER; BUILD of all keys or one.
#include <algorithm>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"
#include "runtime/files/key_build.h"
#include "runtime/files/scramble.h"
#include "runtime/files/transaction_log.h"

namespace vd {

KeyValue key_value_of(FileControl& f, size_t k) {
  return build_key_value(f.file.declaration, f.file.declaration.keys[k], f.file.record.data());
}

// A file opened exclusively still holds the record as it was read when PUT or DELETE asks for
// its key values (only this station writes it, and PUT and DELETE are what change its data), so
// a walk keeps only its number; a shared file keeps a copy, and so does a GET, which PUT or
// DELETE usually follow: the copy costs less than reading the record again.
void save_key_values(FileControl& f, bool copy) {
  f.saved_stale = true;
  if (!f.shared() && !copy) {
    f.saved_on_disk = f.data.current_record;
    return;
  }
  f.saved_on_disk = 0;
  const Group& record = f.file.record;
  keep_copy(f.saved_record, record.data(), record.length());
}

const KeyValue& saved_value(FileControl& f, size_t k) {
  if (f.saved_stale && f.saved_on_disk != 0) {
    f.saved_record.resize(f.file.record.length());
    read_record_data(f.data, f.saved_on_disk, f.saved_record);
    f.saved_on_disk = 0;
  }
  if (f.saved_stale) {
    const FileDeclaration& d = f.file.declaration;
    for (size_t i = 0; i < f.keys.size(); ++i) f.saved[i] = build_key_value(d, d.keys[i], f.saved_record.data());
    f.saved_stale = false;
  }
  return f.saved[k];
}

namespace {

bool is_key(const FileControl& f, size_t k) { return !f.keys[k]->is_index(); }

// Clears the current record before a read, so that a read that fails leaves none.
void forget_current(FileControl& f) {
  release_hold(f);
  f.current_valid = false;
  f.data.current_record = 0;
}

// Reads record n as the current record for GET: 35 when it is not there.
void get_record(FileControl& f, uint32_t n) {
  if (n == 0 || n > f.data.header.record_count) {
    post_error(err::kRecordNotFound);
    return;
  }
  bool gave_up = false;
  const bool live = read_for_statement(f, n, gave_up);
  if (gave_up) return;
  if (!live) {
    post_error(err::kRecordNotFound);
    return;
  }
  f.current_valid = true;
  f.data.current_record = n;
  save_key_values(f, true);
  f.memo_unread = false;
  if (f.data.has_memo() && read_memo(f.data) != 0) file_fatal(f, err::kInvalidMemoFile, "ERROR FROM GET");
}

FileControl& begin_get(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (f.open()) forget_current(f);
  open_implicitly(f, statement::kGet, "ERROR FROM GET");
  f.data.statement_code = statement::kGet;
  begin_reading(f);
  return f;
}

bool no_live_records(const FileControl& f) { return f.data.header.record_count == f.data.header.deleted_count; }

// The status byte of the current record on disk, for PUT and DELETE: false (33 posted) when there
// is no current record, it was deleted, or another station holds it.
bool current_available(FileControl& f) {
  if (!f.current_valid || f.data.current_record == 0) return false;
  if (f.shared()) f.data.current.status = read_status(f.data, f.data.current_record);
  if (f.data.current.deleted()) return false;
  if ((f.data.current.status & record_status::kHeld) && !f.holding) return false;
  return true;
}

[[noreturn]] void key_fatal(FileControl& f, size_t k, int number) {
  post_error(number);
  halt(f.key(k).path(), number);
}

// The key writes go to the files and the lock is given back before the commit, which may take
// a while: the other stations can go on meanwhile (the data is in the file, only not yet on the
// disk). What has to wait for the commit (a deleted record joining the deleted chain, notes
// given up joining the free chain) follows it. Under the deferred commit a shared file may keep
// the lock for the next statement (end_writing).
void commit_and_release(FileControl& f) {
  end_writing(f);
  commit_data_file(f.data);
  if (!commits_deferred()) finish_after_commit(f);
  f.statement_unfinished = false;
}

}  // namespace

void marks_after_update(FileControl& f) {
  if (f.order != Order::Key || f.start_pending) return;
  const KeyHeader& h = f.key(f.order_key).header();
  f.eof = f.key_position.record != 0 && f.key_position.record == h.last_record;
  f.bof = f.key_position.record != 0 && f.key_position.record == h.first_record;
}

void get(DeclaredFile& file, int32_t n) {
  FileControl& f = begin_get(file);
  if (no_live_records(f) || n <= 0) post_error(err::kRecordNotFound);
  else get_record(f, static_cast<uint32_t>(n));
  end_reading(f);
}

void get(DeclaredFile& file, KeyRef key) {
  FileControl& f = begin_get(file);
  refresh_key(f, key.key);
  KeyPosition pos;
  if (no_live_records(f) || f.key(key.key).search_first(key_value_of(f, key.key), pos) != KeySearch::Found)
    post_error(err::kRecordNotFound);
  else get_record(f, pos.record);
  end_reading(f);
}

void get(KeyRef key, int32_t n) {
  FileControl& f = begin_get(*key.file);
  refresh_key(f, key.key);
  KeyFile& k = f.key(key.key);
  KeyPosition pos;
  if (no_live_records(f) || n <= 0 || static_cast<uint32_t>(n) > k.header().entry_count || !k.nth(static_cast<uint32_t>(n), pos))
    post_error(err::kRecordNotFound);
  else get_record(f, pos.record);
  end_reading(f);
}

void add(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  open_implicitly(f, statement::kSet, "ERROR IN ADD");
  f.data.statement_code = statement::kAdd;
  begin_writing(f);
  std::vector<KeyValue> values(f.keys.size());
  for (size_t k = 0; k < f.keys.size(); ++k) {
    if (!is_key(f, k)) continue;
    refresh_key(f, k);
    values[k] = key_value_of(f, k);
    // Only a key that refuses duplicates needs its earlier inserts done (insert_soon) here.
    const KeyFile& key = *f.keys[k];
    if (!key.duplicates_allowed() && !key.is_null(values[k]) && f.key(k).duplicate(values[k])) {
      post_error(err::kCreatesDuplicateKey);
      return end_statement(f);
    }
  }
  release_hold(f);
  f.statement_unfinished = true;
  const uint32_t n = add_record(f.data);
  for (size_t k = 0; k < f.keys.size(); ++k)
    if (is_key(f, k)) f.keys[k]->insert_soon(values[k], n);
  f.current_valid = true;
  f.data.current_record = n;
  f.memo_unread = false;
  f.saved = values;
  f.saved_stale = false;
  marks_after_update(f);
  if (f.start_pending) f.eof = f.bof = false;
  commit_and_release(f);
}

void put(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (!f.open()) {
    post_error(err::kRecordNotAvailable);
    return;
  }
  f.data.statement_code = statement::kPut;
  begin_writing(f);
  if (!current_available(f)) {
    post_error(err::kRecordNotAvailable);
    return end_statement(f);
  }
  const uint32_t n = f.data.current_record;
  std::vector<KeyValue> values(f.keys.size());
  std::vector<bool> changed(f.keys.size(), false);
  bool any = false;
  for (size_t k = 0; k < f.keys.size(); ++k) {
    if (!is_key(f, k)) continue;
    values[k] = key_value_of(f, k);
    changed[k] = values[k] != saved_value(f, k);
    if (!changed[k]) continue;
    any = true;
    refresh_key(f, k);
    if (!f.key(k).duplicates_allowed() && !f.key(k).is_null(values[k]) && f.key(k).duplicate(values[k])) {
      post_error(err::kCreatesDuplicateKey);
      return end_statement(f);
    }
  }
  // A record read without its memo keeps the memo the file has.
  if (f.memo_unread && f.data.has_memo()) memo_taken_as_read(f.data.memo, std::span(f.file.memo.data(), f.file.memo.length()));
  f.statement_unfinished = true;
  put_record(f.data, n, any);
  f.holding = false;
  for (size_t k = 0; k < f.keys.size(); ++k) {
    if (!changed[k]) continue;
    if (const int e = f.key(k).remove(saved_value(f, k), n)) key_fatal(f, k, e == 46 ? err::kKeyMustBeRebuilt : e);
    f.key(k).insert(values[k], n);
    f.saved[k] = values[k];
  }
  if (f.order == Order::Key && changed[f.order_key]) marks_after_update(f);
  commit_and_release(f);
}

void erase(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (!f.open()) {
    post_error(err::kRecordNotAvailable);
    return;
  }
  f.data.statement_code = statement::kDelete;
  begin_writing(f);
  if (!current_available(f)) {
    post_error(err::kRecordNotAvailable);
    return end_statement(f);
  }
  const uint32_t n = f.data.current_record;
  std::vector<bool> was_last(f.keys.size()), was_first(f.keys.size());
  for (size_t k = 0; k < f.keys.size(); ++k) {
    if (!is_key(f, k)) continue;
    refresh_key(f, k);
    was_last[k] = f.key(k).header().last_record == n;
    was_first[k] = f.key(k).header().first_record == n;
  }
  f.statement_unfinished = true;
  const DeleteWalks walks = delete_record(f.data, n);
  f.holding = false;
  for (size_t k = 0; k < f.keys.size(); ++k)
    if (is_key(f, k))
      if (const int e = f.key(k).remove(saved_value(f, k), n)) key_fatal(f, k, e == 46 ? err::kKeyMustBeRebuilt : e);
  if (f.order == Order::Physical) {
    if (walks.backward.contains(f.position())) f.eof = true;
    if (walks.forward.contains(f.position())) f.bof = true;
  } else if (f.order == Order::Key) {
    const KeyHeader& h = f.key(f.order_key).header();
    if (was_last[f.order_key] && f.key_position.record == h.last_record) f.eof = true;
    if (was_first[f.order_key] && f.key_position.record == h.first_record) f.bof = true;
  }
  f.current_valid = false;
  commit_and_release(f);
}

int32_t records(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  open_implicitly(f, statement::kSet, "ERROR IN OPEN");
  f.data.statement_code = statement::kSet;
  begin_reading(f);
  const auto live = static_cast<int32_t>(f.data.header.record_count - f.data.header.deleted_count);
  end_reading(f);
  return live;
}

// EOF and BOF reread a shared file's header as any statement does (not as the opening did).
bool eof(DeclaredFile& file) {
  FileControl& f = control(file);
  if (!f.open()) return true;
  f.data.statement_code = statement::kSet;
  begin_reading(f);
  const bool at_end = no_live_records(f) || f.eof;
  end_reading(f);
  return at_end;
}

bool bof(DeclaredFile& file) {
  FileControl& f = control(file);
  if (!f.open()) return true;
  f.data.statement_code = statement::kSet;
  begin_reading(f);
  const bool at_start = no_live_records(f) || f.bof;
  end_reading(f);
  return at_start;
}

uint32_t pointer(DeclaredFile& file) {
  const FileControl* f = find_control(file);
  if (!f || !f->open() || !f->current_valid) return 0;
  return f->data.current_record;
}

uint32_t pointer(KeyRef key) {
  FileControl& f = control(*key.file);
  if (!f.open() || !f.current_valid) return 0;
  refresh_key(f, key.key);
  return f.key(key.key).ordinal(f.data.current_record);
}

namespace {

// Rebuilds the keys from the records of the data file, reading the records once for all of
// them, a piece of neighbouring record slots at a time.
void rebuild_keys(FileControl& f, const std::vector<size_t>& which, DuplicateReport& report) {
  const FileDeclaration& d = f.file.declaration;
  KeySetBuild build(replace_extension(f.data.path, ".KTP"), d);
  std::vector<std::string> paths;
  for (size_t k : which) {
    KeyFile& key = f.key(k);
    key.close();
    paths.push_back(key_file_name(f.data.path, static_cast<int>(k) + 1, key.is_index()));
    build.add_key(paths.back(), d.keys[k]);
  }
  const size_t length = f.file.record.length();
  const size_t slot = kRecordHeaderSize + length;
  const uint32_t count = f.data.header.record_count;
  const uint32_t per_piece = static_cast<uint32_t>(std::max<size_t>(1, 64 * 1024 / slot));
  std::vector<uint8_t> piece(per_piece * slot), data(length);
  std::vector<uint8_t> value;
  for (uint32_t n = 1; n <= count;) {
    const uint32_t slots = std::min(per_piece, count - n + 1);
    const size_t got = read_at(f.data.handle, record_offset(f.data, n), piece.data(), slots * slot);
    for (uint32_t i = 0; i < slots; ++i, ++n) {
      const uint8_t* s = &piece[i * slot];
      // A slot that cannot be read whole stops the build, as a record read does.
      if (got < (i + 1) * slot && (got < i * slot + kRecordHeaderSize || !(s[0] & record_status::kDeleted)))
        file_fatal(f, err::kInvalidDataFile, "ERROR IN BUILD");
      if (s[0] & record_status::kDeleted) continue;
      const uint8_t* record = s + kRecordHeaderSize;
      if (f.data.header.attributes & file_attr::kEncrypted) {
        std::copy_n(record, length, data.begin());
        scramble(std::span(data), f.data.scramble_key);
        record = data.data();
      }
      for (size_t j = 0; j < which.size(); ++j) {
        value.resize(key_length(d, d.keys[which[j]]));
        build_key_value(d, d.keys[which[j]], record, value.data());
        build.add(j, n, value.data());
      }
    }
    if (key_build_settings().progress) key_build_settings().progress(n - 1, count);
  }
  for (size_t j = 0; j < which.size(); ++j) build.finish(j, report);
  f.current_valid = false;
  f.data.current_record = 0;
  const uint8_t mode = f.read_only() ? static_cast<uint8_t>(kOpenMode & 0xF0) : kOpenMode;
  for (size_t j = 0; j < which.size(); ++j) {
    KeyFile& key = f.key(which[j]);
    if (const int e = key.open(paths[j], mode)) {
      post_error(e);
      halt(paths[j], e);
    }
    key.set_node_cache(true);  // BUILD has the file to itself
  }
}

void build_keys(DeclaredFile& file, std::optional<size_t> only) {
  clear_error();
  FileControl& f = control(file);
  if (f.open() && f.shared()) {
    post_error(err::kExclusiveRequired);
    halt("ERROR IN BUILD", err::kExclusiveRequired);
  }
  if (!f.open()) open_file(f, statement::kBuild);
  write_behind_out(f.data);  // BUILD reads the records from the file
  if (rollback_active() || !pending_log(f.data.path).empty()) {
    post_error(err::kLogoutActive);
    halt(rollback_active() ? transaction_log_state().master_path : pending_log(f.data.path), err::kLogoutActive);
  }
  DuplicateReport report;
  std::vector<size_t> which;
  for (size_t k = 0; k < f.keys.size(); ++k)
    if (only ? k == *only : is_key(f, k)) which.push_back(k);
  f.statement_unfinished = true;
  rebuild_keys(f, which, report);
  f.statement_unfinished = false;
  report.close();
  f.data.open_state = static_cast<uint8_t>(open_state::kOpened | (f.data.open_state & open_state::kReadOnly));
  // Keys that BUILD did not rebuild are opened as OPEN opens them.
  for (size_t k = 0; k < f.keys.size(); ++k) {
    KeyFile& key = f.key(k);
    if (key.is_open() || key.is_index()) continue;
    const std::string path = key_file_name(f.data.path, static_cast<int>(k) + 1, false);
    if (const int e = key.open(path, kOpenMode)) {
      post_error(e);
      halt(path, e);
    }
    key.set_node_cache(true);
  }
  if (report.found()) post_error(err::kCreatesDuplicateKey);
}

}  // namespace

void build(DeclaredFile& file) { build_keys(file, std::nullopt); }
void build(KeyRef key) { build_keys(*key.file, key.key); }

void reset_file_engine() {
  close_all_files();
  defer_commits(false);
  forget_controls();
  reset_sharing_state();
  transaction_log_state().reset();
}

}  // namespace vd
