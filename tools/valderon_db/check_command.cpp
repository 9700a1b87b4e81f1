// check: the whole-set consistency check of each file set, one line per problem.
//
// The check reads the files itself, read-only and sharing with anyone. While it reads, it holds
// the header lock of the data file (when the file can be opened for writing), so that no station
// changes the set half-way through what the check looks at; another station's statements wait
// for the lock as they wait for each other's. A check that cannot have the lock (a station holds
// it for longer than --wait allows, or the file can only be read) still looks, but what it finds
// may be another station's writing half-way: it then recommends nothing.
#include <chrono>
#include <cstdio>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_control.h"
#include "runtime/files/key_value.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/file_sets.h"

namespace vd::db {

namespace {

// The header lock on byte 0 of the data file, taken for reading through a handle of our own:
// other stations' reading statements go on beside the check, their writes wait for it.
// Statements hold it for milliseconds; a station stopped half-way through one holds it until it
// goes on. The check waits for it as long as --wait says (after a second it says that it waits),
// then goes on without it.
class HeaderLock {
 public:
  HeaderLock(const std::string& path, const std::string& set) {
    if (platform::dos_open(path, 0x42, handle_) != 0) {
      handle_ = -1;
      return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    bool said = false;
    for (;;) {
      const int e = request_shared_header_lock(handle_, 200);
      if (e == 0) locked_ = true;
      if (e != platform::dos_err::kLockViolation) return;
      const auto waited = Clock::now() - started;
      if (waited >= std::chrono::seconds(wait_seconds())) return;
      if (!said && waited >= std::chrono::seconds(1)) {
        said = true;
        std::fprintf(stderr, "valderon-db: %s: waiting for another station to finish with the set ... (check goes "
                             "on without it after %d second%s; --wait SECONDS changes that; Ctrl-C ends the wait)\n",
                     set.c_str(), wait_seconds(), wait_seconds() == 1 ? "" : "s");
      }
    }
  }
  ~HeaderLock() {
    if (handle_ < 0) return;
    if (locked_) platform::dos_unlock(handle_, 0, 1);
    platform::dos_close(handle_);
  }
  bool locked() const { return locked_; }

 private:
  int handle_ = -1;
  bool locked_ = false;
};

// The locked bit or a pending marker in the header: while the check holds the header lock no
// statement is half-way, so either a station has the whole file or one stopped while it had it.
const char* held_header(const std::string& path) {
  int h = -1;
  if (platform::dos_open(path, 0x40, h) != 0) return nullptr;
  uint8_t head[kFileHeaderSize] = {};
  size_t done = 0;
  platform::dos_read(h, head, sizeof head, done);
  platform::dos_close(h);
  if (done != sizeof head || get_u16(head) != kDataSignature) return nullptr;
  if (get_u32(head + header_at::pending_marker) != 0)
    return "header: a pending transaction is marked: a station is in one, or one stopped in it";
  if (get_u16(head + header_at::attributes) & file_attr::kLocked)
    return "header: the locked bit is set: a station has the whole file, or one stopped while it had it";
  return nullptr;
}

// 0 clean, 1 problems, 2 unreadable.
int check_set(const FileSet& set) {
  const std::string name(set.name);
  const std::optional<std::string> path = existing_data_path(set);
  if (!path) {
    std::fprintf(stderr, "valderon-db: %s: there is no %.*s here\n", name.c_str(),
                 static_cast<int>(set.file->declaration.name.size()), set.file->declaration.name.data());
    return kCannot;
  }
  // Files that are there but cannot be read make the check impossible, not the set damaged.
  std::vector<std::string> files{*path};
  const FileDeclaration& d = set.file->declaration;
  if (d.memo.length > 0)
    if (auto p = existing_companion(set, "MEM")) files.push_back(*p);
  for (size_t k = 0; k < d.keys.size(); ++k) {
    if (auto p = existing_companion(set, "K" + key_number_digits(static_cast<int>(k) + 1))) files.push_back(*p);
  }
  for (const std::string& f : files) {
    int h = -1;
    if (const int e = platform::dos_open(f, 0x40, h)) {
      std::fprintf(stderr, "valderon-db: %s: cannot read %s (DOS error %d)\n", name.c_str(), f.c_str(), e);
      return kCannot;
    }
    platform::dos_close(h);
  }

  HeaderLock lock(*path, name);
  std::vector<std::string> problems = check_file_set(*path, d);
  if (const char* held = held_header(*path)) problems.insert(problems.begin(), held);
  for (const std::string& f : leftovers(set)) {
    const size_t slash = f.find_last_of('/');
    problems.push_back(f.substr(slash == std::string::npos ? 0 : slash + 1) +
                       ": left by a rebuild or repair that never finished (repair removes it)");
  }
  for (const std::string& p : problems) std::printf("%s: %s\n", name.c_str(), p.c_str());
  if (!lock.locked())
    std::fprintf(stderr, "valderon-db: %s: checked without the header lock; a station changing the files "
                         "meanwhile can make problems appear that are not there\n", name.c_str());
  if (problems.empty()) {
    std::printf("%s: clean\n", name.c_str());
  } else if (!lock.locked()) {
    // What a station writing meanwhile leaves half-way looks like damage: nothing to mend yet.
    std::printf("%s: %zu problem%s, found without the header lock: they may be those of a set that another "
                "station was writing; check again when no station writes the set\n",
                name.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
  } else {
    std::printf("%s: %zu problem%s\n", name.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    // Key files alone are made again by a rebuild; anything in the data or memo file is
    // repair's (which rebuilds the keys as well).
    const std::string keys_prefix = name + ".";
    bool keys_only = true;
    for (const std::string& p : problems) {
      const size_t colon = p.find(':');
      const std::string file = colon == std::string::npos ? "" : p.substr(0, colon);
      const bool key_file = file.size() == name.size() + 4 && file.rfind(keys_prefix, 0) == 0 &&
                            (file[name.size() + 1] == 'K' || file[name.size() + 1] == 'I');
      keys_only = keys_only && key_file;
    }
    if (keys_only)
      std::printf("%s: only the key files disagree: `valderon-db rebuild %s` makes them again\n", name.c_str(),
                  name.c_str());
    else
      std::printf("%s: `valderon-db repair %s` mends what a stopped station or a full disk leaves\n", name.c_str(),
                  name.c_str());
  }
  return problems.empty() ? kDone : kProblems;
}

}  // namespace

int check_command(const Args& args) {
  std::vector<FileSet> sets;
  if (!select_sets(args, "check", sets)) return kCannot;
  int status = kDone;
  for (const FileSet& s : sets) status = std::max(status, check_set(s));
  return status;
}

}  // namespace vd::db
