// Opening and closing declared files: the file-name rules, OPEN, SHARE, CREATE, CLOSE, the
// implicit opening by other statements, and closing every file before a command runs.
#include <map>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/dos_text_file.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"
#include "runtime/files/open_marker.h"
#include "runtime/files/key_value.h"
#include "runtime/files/transaction_log.h"

namespace vd {

namespace {

std::map<const DeclaredFile*, std::unique_ptr<FileControl>>& controls() {
  static std::map<const DeclaredFile*, std::unique_ptr<FileControl>> all;
  return all;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool name_character(char c) {
  c = upper(c);
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@_`{}").find(c) != std::string_view::npos;
}

// One component: ".", "..", or 1 to 8 name characters with an optional point and up to 3 more.
bool valid_component(std::string_view c) {
  if (c == "." || c == "..") return true;
  const size_t point = c.find('.');
  const std::string_view base = c.substr(0, point);
  const std::string_view ext = point == std::string_view::npos ? std::string_view{} : c.substr(point + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (ext.find('.') != std::string_view::npos) return false;
  for (char ch : base)
    if (!name_character(ch)) return false;
  for (char ch : ext)
    if (!name_character(ch)) return false;
  return true;
}

bool valid_dos_name(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && ((upper(name[0]) >= 'A' && upper(name[0]) <= 'Z'))) name.remove_prefix(2);
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.remove_prefix(1);
  if (name.empty()) return false;
  std::string_view last;
  while (true) {
    const size_t sep = name.find_first_of("\\/");
    const std::string_view component = name.substr(0, sep);
    if (component.empty() || !valid_component(component)) return false;
    last = component;
    if (sep == std::string_view::npos) break;
    name.remove_prefix(sep + 1);
  }
  return last != "." && last != "..";
}

std::string_view extension_of(std::string_view name) {
  const size_t sep = name.find_last_of("\\/:");
  const std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
  if (last == "." || last == "..") return {};
  const size_t point = last.find('.');
  return point == std::string_view::npos ? std::string_view{} : last.substr(point + 1);
}

// The extensions the engine uses for its own files.
bool reserved_extension(std::string_view ext) {
  std::string e;
  for (char c : ext) e.push_back(upper(c));
  if (e == "MEM" || e == "M00" || e == "LOG" || e == "T00") return true;
  return e.size() == 3 && (e[0] == 'K' || e[0] == 'I') && e[1] >= '0' && e[1] <= '9' && e[2] >= '1' && e[2] <= '9';
}

// The data file's path from its NAME: 0, 45 for a name DOS would refuse, 66 for an extension of
// the engine's own files.
int data_path(const FileDeclaration& d, std::string& path) {
  std::string name(d.name);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (extension_of(name).empty() && !name.empty() && name.back() != '.') name += ".DAT";
  if (!valid_dos_name(name)) return err::kInvalidFilename;
  if (reserved_extension(extension_of(name))) return 66;
  if (full_path(name, path) != 0) path = name;  // the open reports the missing directory
  return 0;
}

bool posts(uint8_t code) { return code == statement::kOpen || code == statement::kShare; }

const char* statement_text(uint8_t code) {
  switch (code) {
    case statement::kShare: return "ERROR IN SHARE";
    case statement::kBuild: return "ERROR IN BUILD";
    case statement::kSet: return "ERROR IN SET";
    case statement::kGet: return "ERROR FROM GET";
    default: return "ERROR IN OPEN";
  }
}

// A failure of an opening: posted by OPEN and SHARE, fatal for every other statement, named by
// the file when known, else by the statement that opened.
int fail_open(uint8_t code, int number, std::string_view where, std::string_view statement) {
  if (posts(code)) {
    post_error(number);
    return number;
  }
  post_error(number);
  halt(!where.empty() ? where : !statement.empty() ? statement : std::string_view(statement_text(code)), number);
}

// Whether the memo file or a key file of the data file at path is there but refuses writing
// (another station's sharing mode is not such a refusal; the opening itself meets that).
bool companion_read_only(const FileDeclaration& d, const std::string& path) {
  std::vector<std::string> names;
  if (d.attributes & file_attr::kMemo) names.push_back(companion_path(path, "MEM"));
  for (size_t k = 0; k < d.keys.size(); ++k)
    names.push_back(key_file_name(path, static_cast<int>(k) + 1,
                                  (d.keys[k].attributes & key_attr::kKindMask) == key_attr::kIndex));
  for (const std::string& name : names) {
    int h = -1;
    const int e = platform::dos_open(name, static_cast<uint8_t>(0x42), h);
    if (e == 0) {
      platform::dos_close(h);
      continue;
    }
    if (e == platform::dos_err::kAccessDenied &&
        platform::dos_error_state().extended_error != platform::dos_err::kSharingViolation)
      return true;
  }
  return false;
}

// A station that opens the set for writing counts itself in the open marker, under the header
// lock, before it writes anything.
void count_writer_in(FileControl& f) {
  lock_header(f);
  f.counted_in = count_in(f.data.path) == 0;
  unlock_header(f);
}

// A clean close of a file opened for writing: everything this station wrote goes to the disk
// (the key files too, which no statement commits), then it counts itself out of the open marker.
// A statement that stopped half-way leaves the count, so that the next opening checks the set.
void close_writes(FileControl& f) {
  const bool counted = f.counted_in;
  f.counted_in = false;
  if (f.statement_unfinished) return;
  commit_pending_data_file(f.data);
  finish_after_commit(f);
  for (auto& k : f.keys) k->commit_to_disk();
  commit_data_file_now(f.data);
  if (!counted) return;
  lock_header(f);
  count_out(f.data.path);
  unlock_header(f);
}

}  // namespace

int declared_data_path(const FileDeclaration& d, std::string& path) { return data_path(d, path); }

FileControl::FileControl(DeclaredFile& f) : file(f), data(f) {
  for (const KeyDeclaration& k : f.declaration.keys) keys.push_back(std::make_unique<KeyFile>(f.declaration, k));
  saved.resize(keys.size());
}

// The control block asked for last: a pass asks for the same one twice a card.
struct LastControl {
  const DeclaredFile* file = nullptr;
  FileControl* control = nullptr;
} last_control;

FileControl& control(DeclaredFile& file) {
  if (last_control.file == &file) return *last_control.control;
  auto& slot = controls()[&file];
  if (!slot) slot = std::make_unique<FileControl>(file);
  last_control = {&file, slot.get()};
  return *slot;
}

void for_each_open_file(const std::function<void(FileControl&)>& visit) {
  for (auto& [decl, f] : controls())
    if (f->open()) visit(*f);
}

const FileControl* find_control(const DeclaredFile& file) {
  auto it = controls().find(&file);
  return it == controls().end() ? nullptr : it->second.get();
}

void file_fatal(FileControl& f, int number, std::string_view statement_text) {
  post_error(number);
  std::string where = f.data.path.empty() ? std::string(statement_text) : f.data.path;
  halt(where, number);
}

int open_file(FileControl& f, uint8_t code, std::string_view statement) {
  let_go_kept_lock();
  const FileDeclaration& d = f.file.declaration;
  f.data.statement_code = code;
  if (f.open()) {
    post_error(err::kFileAlreadyOpen);
    return err::kFileAlreadyOpen;
  }
  if (d.kind != FileKind::Data || d.fields.empty()) fail_open(0, err::kInvalidRecordDeclaration, {}, statement);
  std::string path;
  if (const int e = data_path(d, path)) {
    if (e == 66) fail_open(0, e, "ERROR IN OPEN", statement);  // fatal in every opening
    return fail_open(code, e, {}, statement);
  }

  // Read/write first; when DOS refuses, the same sharing with read-only access.
  const uint8_t mode = code == statement::kShare ? kShareMode : kOpenMode;
  int handle = -1;
  bool read_only = false;
  platform::dos_disk_reset();
  if (platform::dos_open(path, mode, handle) != 0) {
    const int first = platform::dos_error_state().last_error;
    if (platform::dos_open(path, static_cast<uint8_t>(mode & 0xF0), handle) != 0) {
      (void)first;
      return fail_open(code, note_dos_error(platform::dos_error_state().last_error), path, statement);
    }
    read_only = true;
  }
  // A set of which any file can only be read is opened read-only as a whole: a statement that
  // wrote the data file and then met a key file it cannot write would leave them out of step.
  if (!read_only && companion_read_only(d, path)) {
    platform::dos_close(handle);
    if (platform::dos_open(path, static_cast<uint8_t>(mode & 0xF0), handle) != 0)
      return fail_open(code, note_dos_error(platform::dos_error_state().last_error), path, statement);
    read_only = true;
  }
  if (const int e = open_files().add(path, handle, OpenKind::File, &f.file)) {
    platform::dos_close(handle);
    return fail_open(code, e, path, statement);
  }
  f.data.handle = handle;
  f.data.path = path;
  f.whole_file_locked = false;
  f.statement_unfinished = false;
  f.data.open_state = static_cast<uint8_t>(read_only ? open_state::kReadOnly : 0);
  auto undo = [&] {
    for (auto& k : f.keys) k->close();
    close_data_file(f.data);
  };

  DataHeader header;
  f.stale_lock_cleared = false;
  read_header_waiting(f, code, false, header);
  const OpenResult result = verify_open(f.data, header, read_only ? static_cast<uint8_t>(mode & 0xF0) : mode);
  if (const FileFailure& failure = result.failure) {
    const int e = failure.error;
    const bool always_fatal = failure.role != FileRole::Memo &&
                              (e == err::kInvalidDataFile || e == err::kInvalidRecordDeclaration ||
                               e == err::kInvalidKeyFile || e == err::kInvalidKeyDeclaration ||
                               e == err::kInsufficientMemory);
    std::string where = failure.path;
    if (failure.role == FileRole::Key) where = key_file_name(path, static_cast<int>(failure.key_index) + 1, false);
    if (always_fatal) {
      post_error(e);
      halt(where, e);
    }
    undo();
    return fail_open(code, e, where, statement);
  }

  if (code != statement::kBuild) {
    for (size_t k = 0; k < f.keys.size(); ++k) {
      KeyFile& key = f.key(k);
      const int e = key.open(key_file_name(path, static_cast<int>(k) + 1, key.is_index()), read_only ? static_cast<uint8_t>(mode & 0xF0) : mode);
      if (e) {
        const std::string where = key_file_name(path, static_cast<int>(k) + 1, key.is_index());
        undo();
        return fail_open(code, e, where, statement);
      }
    }
  }
  // No other station can change a file opened exclusively: its key nodes may stay in memory and
  // its records and memos be read ahead. A shared file keeps key nodes only while its header
  // shows nobody changed it (begin_shared), and reads every record from the file.
  for (auto& key : f.keys) {
    key->set_node_cache(true);
    key->set_write_back(true);
    key->set_background_writes(code != statement::kShare);
  }
  enable_read_ahead(f.data, code != statement::kShare);
  if (!read_only) count_writer_in(f);
  f.keys_trusted = false;
  f.data.open_state = static_cast<uint8_t>((code == statement::kShare ? open_state::kShared : open_state::kOpened) |
                                           (read_only ? open_state::kReadOnly : 0));
  if ((result.rewrite_header || f.stale_lock_cleared) && !read_only) {
    lock_header(f);
    write_header(f.data);
    unlock_header(f);
  }
  f.current_valid = false;
  f.data.current_record = 0;
  f.eof = f.bof = true;
  f.order = Order::None;
  f.start_pending = f.forward_mark = f.backward_mark = false;
  f.hold_requested = f.holding = false;
  f.memos_read = true;
  f.memo_unread = false;
  // SHARE of a file whose pending transaction could not be rolled back keeps its 59.
  if (read_only) post_error(67);
  return error_code();
}

void open_implicitly(FileControl& f, uint8_t code, std::string_view statement) {
  if (!f.open()) open_file(f, code, statement);
}

void close_file(FileControl& f) {
  if (!f.open()) return;
  let_go_kept_lock();
  if (f.shared()) {
    DataHeader h;
    read_header_waiting(f, statement::kShare, false, h);
    take_shared_values(f.data, h);
  }
  release_hold(f);
  if (f.whole_file_locked && !f.read_only()) {
    f.data.header.attributes = static_cast<uint16_t>(f.data.header.attributes & ~file_attr::kLocked);
    lock_header(f);
    write_header(f.data);
    unlock_header(f);
  }
  f.whole_file_locked = false;
  if (!f.read_only()) close_writes(f);
  for (auto& k : f.keys) k->close();
  close_data_file(f.data);
  f.keys_trusted = false;
  f.order = Order::None;
  f.current_valid = false;
  f.hold_requested = f.holding = false;
  f.memos_read = true;
  f.memo_unread = false;
  f.eof = f.bof = true;
}

int open(DeclaredFile& file) {
  clear_error();
  return open_file(control(file), statement::kOpen);
}

int share(DeclaredFile& file) {
  clear_error();
  return open_file(control(file), statement::kShare);
}

int create(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  const FileDeclaration& d = file.declaration;
  if (d.kind != FileKind::Data || d.fields.empty()) {
    post_error(err::kInvalidRecordDeclaration);
    halt("ERROR IN CREATE", err::kInvalidRecordDeclaration);
  }
  std::string path;
  if (const int e = data_path(d, path)) {
    post_error(e);
    return e;
  }
  if (!(d.attributes & file_attr::kCreate)) {
    post_error(err::kNoCreateAttribute);
    return err::kNoCreateAttribute;
  }
  if (rollback_active() || !pending_log(path).empty()) {
    post_error(err::kLogoutActive);
    halt(rollback_active() ? transaction_log_state().master_path : pending_log(path), err::kLogoutActive);
  }
  if (f.open()) close_file(f);
  const FileFailure failure = create_data_file(f.data, path, [&](size_t k) {
    KeyFile& key = f.key(k);
    if (key.create(key_file_name(path, static_cast<int>(k) + 1, false)) != 0) {
      post_error(err::kInvalidFilename);
      halt("ERROR IN CREATE", err::kInvalidFilename);
    }
  });
  if (failure) {
    if (failure.role == FileRole::Memo) {
      post_error(failure.error);
      halt(failure.path, failure.error);
    }
    post_error(failure.error);
    return failure.error;
  }
  // The set's names on the disk too: a power cut must not take away a set that cards were
  // committed to.
  if (const int e = platform::dos_commit_directory(path)) {
    note_dos_error(e);
    post_error(e);
    halt(path, e);
  }
  clear_error();
  return open_file(f, statement::kOpen);
}

int close(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (!f.open()) {
    post_error(err::kFileNotOpen);
    return err::kFileNotOpen;
  }
  close_file(f);
  return 0;
}

void close_all_files() {
  write_appended_records();
  for (auto& [decl, f] : controls())
    if (f->open()) close_file(*f);
  // Anything else the engine registered (DOS files, reports) is closed and forgotten too.
  while (!open_files().entries().empty()) {
    const int handle = open_files().entries().front().handle;
    open_files().remove(handle);
    platform::dos_close(handle);
  }
}

void forget_controls() {
  last_control = {};
  controls().clear();
}

bool is_open(const DeclaredFile& file) {
  const FileControl* f = find_control(file);
  return f && f->open();
}
bool is_shared(const DeclaredFile& file) {
  const FileControl* f = find_control(file);
  return f && f->open() && f->shared();
}
bool is_read_only(const DeclaredFile& file) {
  const FileControl* f = find_control(file);
  return f && f->open() && f->read_only();
}

}  // namespace vd
