// The header lock between stations that read and stations that write, and the lock a pass over
// many records keeps between its statements.
//
// A statement that only reads takes byte 0 shared, so readers do not queue behind each other; a
// statement that writes takes it exclusively, as every statement did before, so stations that
// still take it exclusively for everything work beside these and exclude them as before. The
// system grants a shared lock while others hold it shared even when a writer waits for it, so a
// stream of readers could keep a writer out for ever: a writer first takes byte 1 of the data
// file (the gate) exclusively, waits there for byte 0, and gives the gate back once it has byte
// 0. A reader that finds the gate taken waits until the writer has gone through it.
//
// A reading statement may keep its shared lock when it ends (a hold); the next reading statement
// on the same file then finds the file as it left it (nobody can have written meanwhile) and
// rereads nothing: the header, the key nodes and the pieces of records and memo blocks read so
// far all still hold. SET begins a hold of its own unless the one kept has half of it left, so a
// pass (SET, then its reads) of up to kKeepStatements / 2 statements reads one state of the file
// whole. A hold ends after
// kKeepStatements statements, when no statement came for kIdleMicroseconds, after
// kKeepMicroseconds at the latest (these two even while the program is busy elsewhere, a slow
// printer say: platform/lock_lease.h), and at once when the program waits (for a key, a pause)
// or any other statement comes. A pass that goes on after its hold ended takes the lock anew
// (through the gate), with everything read again.
#include <time.h>

#include <algorithm>

#include "platform/dos_file.h"
#include "platform/lock_lease.h"
#include "runtime/core/before_waiting.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"

namespace vd {

namespace {

constexpr uint32_t kGateByte = 1;

// The file whose header lock is kept between statements, or none; a writing pass keeps it
// exclusively (without a lease: what it holds back must go to the files before the lock goes).
FileControl* kept = nullptr;
bool kept_exclusive = false;
uint32_t kept_statements = 0;  // the reading statements the hold has served

bool first_pattern = false;  // use_first_pattern

// A writing pass's hold, looked at when a statement ends.
bool writing_in_time(FileControl& f);

// A writing pass's ADDs leave their key entries gathered and have them inserted in key order
// (KeyFile::gather_inserts), a few tens of thousands at a time: the inserts that fall into the
// same part of a tree then follow one another, and each node they meet is read and written once
// for all of them instead of once for each (the nodes of a large set's keys do not fit the
// cache, and cards added one after the other have their keys all over the trees). The entries
// waiting take at most kGatheredBytes beside the keys' caches (less while the caches hold more
// than they take while gathering), shared out by the size of each key's entries.
constexpr size_t kGatheredBytes = 6u << 20;
constexpr size_t kGatheredAtLeast = 1u << 20;

void gather_key_inserts(FileControl& f) {
  size_t entry_bytes = 0, cached = 0;
  for (const auto& key : f.keys) {
    if (!key->is_open()) continue;
    entry_bytes += key->gathered_entry_bytes();
    cached += std::max(key->cache_bytes(), KeyFile::kGatheringCacheNodes * kKeyNodeSize);
  }
  if (entry_bytes == 0) return;
  const size_t keys_budget = kGatheredBytes + f.keys.size() * KeyFile::kGatheringCacheNodes * kKeyNodeSize;
  const size_t bytes = std::max(kGatheredAtLeast, keys_budget > cached ? keys_budget - cached : 0);
  for (auto& key : f.keys)
    if (key->is_open()) key->gather_inserts(true, std::max<size_t>(bytes / entry_bytes, 1));
}

bool open_elsewhere(const FileControl& f) {
  bool elsewhere = true;
  platform::dos_open_elsewhere(f.data.handle, elsewhere);
  return elsewhere;
}

bool writing_in_time(FileControl& f) {
  if (platform::lease_clock_us() < f.data.header_lock_taken_us + kKeepWritingMicroseconds) return true;
  // While nobody else has the file open nobody waits for it, and what it holds back keeps
  // gathering: another while.
  if (open_elsewhere(f)) return false;
  f.data.header_lock_taken_us = platform::lease_clock_us();
  return true;
}

// A station that takes byte 0 exclusively without the gate (as every statement did before)
// waits in the system, which wakes it when the lock is given up; a pass that took the lock again
// at once would always be first. When others have the file open, a station that lets go of its
// kept lock to take it again at once (its hold is over, or a new pass begins) leaves it free for
// this long first.
constexpr int kFreeMicroseconds = 200;

void leave_the_lock_free(const FileControl& f) {
  if (!open_elsewhere(f)) return;
  timespec pause{0, kFreeMicroseconds * 1000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

// Shared: waits while a writer is at the gate, then for byte 0 shared.
int request_shared_header_lock(int handle, int timeout_ms) {
  bool writer = false;
  if (platform::dos_lock_test(handle, kGateByte, 1, true, writer) == 0 && writer) {
    const int e = platform::dos_lock_shared_wait(handle, kGateByte, 1, timeout_ms);
    if (e != 0) return e;
    platform::dos_unlock(handle, kGateByte, 1);
  }
  return platform::dos_lock_shared_wait(handle, 0, 1, timeout_ms);
}

namespace {

// Exclusive: through the gate. A file system without locks refuses the gate as it refuses byte 0.
int request_exclusive(int handle, int timeout_ms) {
  if (const int e = platform::dos_lock_wait(handle, kGateByte, 1, timeout_ms)) return e;
  const int e = platform::dos_lock_wait(handle, 0, 1, timeout_ms);
  platform::dos_unlock(handle, kGateByte, 1);
  return e;
}

}  // namespace

void use_first_pattern(bool on) {
  let_go_kept_lock();
  first_pattern = on;
}

int request_header_lock(FileControl& f, int timeout_ms) {
  if (first_pattern) return platform::dos_lock_wait(f.data.handle, 0, 1, timeout_ms);
  return f.reading ? request_shared_header_lock(f.data.handle, timeout_ms) : request_exclusive(f.data.handle, timeout_ms);
}

void header_lock_taken(FileControl& f) {
  f.data.header_lock_shared = f.reading && !first_pattern;
  f.data.header_lock_taken_us = platform::lease_clock_us();
  // Nobody else writes the files while the lock is held: they may be read in pieces.
  if (!f.data.alone) {
    f.data.window.hold(true);
    f.data.memo.window.hold(true);
  }
}

void header_lock_given_back(FileControl& f) {
  if (kept == &f) {
    platform::lease_end();
    kept = nullptr;
  }
  // A writing pass that worked as if the file were its own: what it held back goes first, the
  // records before the key entries that point at them.
  if (f.data.alone && f.shared()) {
    write_behind_out(f.data);
    for (auto& key : f.keys) key->gather_inserts(false);
    for (auto& key : f.keys) key->flush();
    f.data.alone = f.data.memo.alone = false;
    hold_back_memo_writes(f.data, false);
  }
  f.data.header_lock_shared = false;
  if (!f.data.alone) {
    f.data.window.hold(false);
    f.data.memo.window.hold(false);
  }
}

void let_go_kept_lock() {
  if (!kept) return;
  FileControl& f = *kept;
  platform::lease_end();
  kept = nullptr;
  unlock_header(f);
}

void begin_reading(FileControl& f, bool new_pass) {
  if (!f.open() || !f.shared() || f.batch) return;  // a batch holds the lock for its statements
  const bool reads_only = !f.hold_requested && !f.holding;
  if (kept == &f) {
    const bool over = kept_statements >= kKeepStatements;
    if (new_pass && (kept_statements > kKeepStatements / 2 ||
                     platform::lease_clock_us() > f.data.header_lock_taken_us + kKeepMicroseconds / 2)) {
      // A pass takes the lock anew unless the hold has at least half of it left, so that a pass
      // of up to half a hold's statements always reads one state of the file.
    } else if (kept_exclusive) {
      if (writing_in_time(f)) return;  // the writing pass's lock serves reading too
    } else if (reads_only && !over && platform::lease_take(f.data.handle)) {
      ++kept_statements;
      f.reading = true;
      return;
    }
    let_go_kept_lock();
    if (reads_only) leave_the_lock_free(f);
  }
  let_go_kept_lock();
  f.reading = reads_only;
  begin_shared(f, true);
}

void end_reading(FileControl& f) {
  if (f.batch) return;
  const bool was_reading = f.reading;
  f.reading = false;
  if (kept == &f && kept_exclusive) {
    if (!writing_in_time(f)) let_go_kept_lock();
    return;
  }
  if (kept == &f) {
    if (!platform::lease_return()) let_go_kept_lock();
    return;
  }
  const bool keep = was_reading && !first_pattern && f.open() && f.shared() && f.data.header_lock_held &&
                    f.data.header_lock_shared && f.header_read_clean;
  if (keep && platform::lease_start(f.data.handle, 0, 1, {kIdleMicroseconds, kKeepMicroseconds})) {
    kept = &f;
    kept_exclusive = false;
    kept_statements = 1;
    set_before_waiting(&let_go_kept_lock);
    return;
  }
  end_statement(f);
}

void begin_writing(FileControl& f) {
  if (!f.open() || !f.shared() || f.batch) return;
  if (kept == &f && kept_exclusive) {
    if (writing_in_time(f)) return;
    let_go_kept_lock();
    leave_the_lock_free(f);
  }
  let_go_kept_lock();
  f.reading = false;
  begin_shared(f, true);
}

void end_writing(FileControl& f) {
  if (f.batch) return;
  if (kept == &f && kept_exclusive) {
    if (!writing_in_time(f)) let_go_kept_lock();
    return;
  }
  const bool keep = commits_deferred() && !first_pattern && f.open() && f.shared() && f.data.header_lock_held &&
                    !f.data.header_lock_shared && f.header_read_clean && !f.read_only();
  if (!keep) return end_statement(f);
  // From here on the file is this station's alone until the lock goes; the memo's free chain is
  // read once more, as the last station left it.
  if (!f.data.alone) {
    if (f.data.memo.is_open() && read_memo_header(f.data.memo) != 0) file_fatal(f, err::kInvalidMemoFile, "ERROR IN ADD");
    f.data.alone = f.data.memo.alone = true;
    hold_back_memo_writes(f.data, true);
    gather_key_inserts(f);
  }
  kept = &f;
  kept_exclusive = true;
  set_before_waiting(&let_go_kept_lock);
}

}  // namespace vd
