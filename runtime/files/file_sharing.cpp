// The shared protocol: the header lock on byte 0 of the data file, the header reread with waiting
// while another program holds the file, the stale time-out that breaks locks and holds left by a
// station that stopped, and record holds.
#include <poll.h>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/core/station_wait.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"
#include "runtime/files/transaction_log.h"

namespace vd {

namespace {

constexpr uint32_t kTicksPerDay = 1573040;

struct SharingState {
  int stale_tenths = 0;  // 0: off
  uint32_t stale_started = 0;
  uint32_t stamp_watched = 0;
} sharing;

uint32_t elapsed_tenths(uint32_t since) {
  const uint32_t now = platform::ticks_since_midnight();
  const uint32_t ticks = (now + kTicksPerDay - since) % kTicksPerDay;
  return ticks * 100 / 182;
}

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

// The file a wait is for, as the notice names it.
std::string_view waited_file(const FileControl& f) {
  const std::string_view path = f.data.path;
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The pause between two looks at a locked header: one second without a tone, in pieces, each
// a round of the wait (the keyboard looked at, Ctrl-Break served).
void pause_a_second(StationWait& wait) {
  constexpr int kPieces = 5;
  for (int i = 0; i < kPieces; ++i) {
    sleep_ms(1000 / kPieces);
    wait.round();
  }
}

// The header lock, waited for while another station holds it. The request waits in the system,
// which hands the lock over the moment it is given up; the wait is cut into pieces, each a round
// of a station wait (the user can end it, see StationWait), so that it never hangs on a lock
// that a wait in the system cannot see end. True with the lock; false when the lock cannot be
// had (no lock support counts as granted, unmarked) or the program is ending and gives up.
bool take_header_lock(FileControl& f) {
  std::optional<StationWait> wait;
  for (;;) {
    const int e = request_header_lock(f, 200);  // shared for a reading statement
    if (e == 0) return true;
    if (e != platform::dos_err::kLockViolation) return false;
    if (!wait) wait.emplace(waited_file(f));
    wait->round();
    if (wait->give_up()) return false;
  }
}

}  // namespace

void stale_timeout(std::optional<int> seconds) {
  clear_error();
  if (!seconds || *seconds < 0) sharing.stale_tenths = 0;
  else sharing.stale_tenths = *seconds == 0 ? 1 : *seconds * 10;
}

void reset_sharing_state() { sharing = SharingState{}; }

void lock_header(FileControl& f) {
  if (f.read_only() || f.data.handle < 0) return;
  if (f.data.header_lock_held) {
    if (f.reading || !f.data.header_lock_shared) return;
    unlock_header(f);  // kept shared by a pass; this statement writes
  }
  f.data.header_lock_held = take_header_lock(f);
  if (f.data.header_lock_held) header_lock_taken(f);
}

void unlock_header(FileControl& f) {
  if (!f.data.header_lock_held) return;
  header_lock_given_back(f);
  platform::dos_unlock(f.data.handle, 0, 1);
  f.data.header_lock_held = false;
}

namespace {

bool held_elsewhere(const FileControl& f, const DataHeader& header) {
  const bool locked = (header.attributes & file_attr::kLocked) && !f.whole_file_locked;
  return locked || header.pending_marker != 0;
}

// The header as read, with the locked bit and the pending marker cleared, written back (under the
// header lock when the file is shared); the control block keeps its own values. An opening only
// notes it: the header is written once the file has passed its checks, so that a file the
// opening refuses is left as it was.
void clear_stale_lock(FileControl& f, DataHeader& header, bool lock, bool opening) {
  if (!f.whole_file_locked) header.attributes = static_cast<uint16_t>(header.attributes & ~file_attr::kLocked);
  header.pending_marker = 0;
  if (f.read_only()) return;
  if (opening) {
    f.stale_lock_cleared = true;
    return;
  }
  const bool take = lock && !f.data.header_lock_held;
  if (take) lock_header(f);
  const DataHeader kept = f.data.header;
  f.data.header = header;
  write_header(f.data);
  f.data.header = kept;
  if (take) unlock_header(f);
}

enum class StaleOutcome { Cleared, Readable, Wait };

// A lock that stayed too long: a pending transaction whose log its owner gave up is rolled back
// first; while the owner still has its log, SHARE takes the file as it stands and every other
// statement waits.
StaleOutcome break_stale_lock(FileControl& f, uint8_t code, bool lock, bool keep_lock, DataHeader& header) {
  if (code != statement::kRollback && !rollback_active()) {
    const std::string log = pending_log(f.data.path);
    if (!log.empty()) {
      const RollbackStart r = start_rollback(log);
      if (r == RollbackStart::OwnerAlive || r == RollbackStart::MasterBusy) {
        if (code == statement::kShare) return StaleOutcome::Readable;  // 59 stays posted when busy
        if (r == RollbackStart::MasterBusy) clear_error();
        return StaleOutcome::Wait;
      }
      if (r == RollbackStart::RolledBack) {
        // The rollback rewrote the file and gave every lock back: read it again.
        f.data.statement_code = code;
        if (lock && keep_lock) lock_header(f);
        if (const int e = read_header(f.data, header)) file_fatal(f, e, "ERROR FROM ROLLBACK");
      }
    }
  }
  clear_stale_lock(f, header, lock, !f.open());
  return StaleOutcome::Cleared;
}

const char* header_context(uint8_t code) {
  switch (code) {
    case statement::kShare: return "ERROR IN SHARE";
    case statement::kOpen: case statement::kBuild: return "ERROR IN OPEN";
    default: return "ERROR IN READ I/O";
  }
}

}  // namespace

void read_header_waiting(FileControl& f, uint8_t code, bool keep_lock, DataHeader& header) {
  const bool opening = code == statement::kOpen || code == statement::kShare || code == statement::kBuild;
  const bool lock = !opening || code == statement::kShare;
  if (sharing.stale_tenths) sharing.stale_started = platform::ticks_since_midnight();
  f.header_read_clean = false;
  std::optional<StationWait> wait;
  for (bool first = true;; first = false) {
    if (lock) lock_header(f);
    const bool under_lock = f.data.header_lock_held;
    if (const int e = read_header(f.data, header)) file_fatal(f, e, header_context(code));
    if (lock && !keep_lock) unlock_header(f);
    if (!held_elsewhere(f, header)) {
      f.header_read_clean = first && under_lock && !rollback_active();
      return;
    }

    // Another program holds the whole file. An exclusive opening that DOS allowed means nobody
    // else has the file, so its lock is stale at once; otherwise the stale time-out decides,
    // counted from the last time the header changed.
    bool stale = code == statement::kOpen || code == statement::kBuild;
    if (!stale && sharing.stale_tenths) {
      const uint32_t stamp = combined_stamp(header.change_time, header.change_date);
      if (stamp != sharing.stamp_watched) {
        sharing.stamp_watched = stamp;
        sharing.stale_started = platform::ticks_since_midnight();
      } else if (elapsed_tenths(sharing.stale_started) >= static_cast<uint32_t>(sharing.stale_tenths)) {
        stale = true;
      }
    }
    if (stale && f.reading) {
      // Clearing the lock writes the header: look again with the lock taken exclusively.
      f.reading = false;
      continue;
    }
    if (stale) {
      const StaleOutcome outcome = break_stale_lock(f, code, lock, keep_lock, header);
      if (outcome != StaleOutcome::Wait) return;
    }
    // A pause of a second, then look again.
    unlock_header(f);
    if (!wait) wait.emplace(waited_file(f));
    wait->round();
    if (wait->give_up()) return;
    pause_a_second(*wait);
  }
}

// Whether the keys of a shared file may keep what they hold (headers, roots, cached nodes).
//
// Every change of a key file is made by a statement that holds the header lock and, before it
// writes the first key node, writes the data file's header with a new change stamp (ADD and
// DELETE always, PUT when a key value changed; the stamp never repeats within a file, see
// set_change_stamp); its key writes reach the file before it gives the lock back. BUILD, CREATE
// and a rebuild need the files to themselves. So when this station reads, under the header lock,
// the same 85 header bytes that it last read or wrote itself under the lock, no key file changed
// in between, and what the keys hold is what the files hold. A station that stopped half-way
// through a statement has already written its new stamp. Anything else counts as a change and
// drops what the keys hold: a header that differs in any byte, a read made without the lock (a
// file opened read-only, or no lock support), a header that showed another program holding the
// whole file or a pending transaction (whose rollback puts back older bytes, older stamp
// included: the read waited, or took the file as it stands), and a rollback running here (it
// writes the files behind the keys' backs).
void begin_shared(FileControl& f, bool keep) {
  if (!f.open() || !f.shared() || f.batch) return;  // a batch holds the lock and knows the header
  if (!f.reading) let_go_kept_lock();
  const std::array<uint8_t, kFileHeaderSize> before = f.data.disk_header;
  DataHeader h;
  read_header_waiting(f, f.data.statement_code, keep, h);
  const bool unchanged = f.keys_trusted && f.header_read_clean && before == f.data.disk_header;
  if (!unchanged)
    for (auto& key : f.keys)
      if (key->is_open()) key->distrust();
  f.keys_trusted = f.header_read_clean;
  take_shared_values(f.data, h);
}

void end_statement(FileControl& f) {
  if (f.batch) return;  // its end writes and unlocks
  // The deferred commit keeps the key writes of a file nobody else can read in memory; a shared
  // file's go to its key files while the header lock is still held.
  if (!(commits_deferred() && !f.shared()))
    for (auto& key : f.keys) key->flush();
  unlock_header(f);
}

void refresh_key(FileControl& f, size_t k) {
  if (f.batch) return;  // nobody else has changed the keys since the batch began
  // A key nobody changed keeps what it holds, inserts gathered but not yet made included.
  if (f.shared() && f.keys[k]->is_open() && f.keys[k]->stale()) f.key(k).refresh();
}

namespace {

// A timer of a wait: started by the first attempt, asked by the later ones.
struct WaitTimer {
  bool running = false;
  uint32_t started = 0;
  // Starts the timer on the first call; afterwards true once limit tenths have passed.
  bool passed(uint32_t limit) {
    if (!running) {
      running = true;
      started = platform::ticks_since_midnight();
      return false;
    }
    return elapsed_tenths(started) >= limit;
  }
  void restart() { started = platform::ticks_since_midnight(); }
};

void set_held_bit(FileControl& f, uint32_t n, bool held) {
  RecordHeader h = read_record_header(f.data, n);
  const uint8_t status = held ? static_cast<uint8_t>(h.status | record_status::kHeld)
                              : static_cast<uint8_t>(h.status & ~record_status::kHeld);
  if (status == h.status) return;
  h.status = status;
  write_record_header(f.data, n, h);
}

}  // namespace

void release_hold(FileControl& f) {
  if (!f.holding) return;
  f.holding = false;
  if (f.read_only() || f.data.current_record == 0) return;
  set_held_bit(f, f.data.current_record, false);
}

bool read_for_statement(FileControl& f, uint32_t n, bool& gave_up) {
  gave_up = false;
  if (!f.hold_requested) return read_record(f.data, n);
  WaitTimer limit, stale;
  std::optional<StationWait> wait;
  for (;;) {
    const RecordHeader h = read_record_header(f.data, n);
    if (h.deleted() || !(h.status & record_status::kHeld)) break;
    // Held by another station: wait for it, within the time limit; a hold older than the stale
    // time-out was left by a station that stopped and is broken, and the record read again.
    if (f.hold_limit && limit.passed(static_cast<uint32_t>(*f.hold_limit) * 10)) {
      f.hold_requested = false;
      post_error(err::kRecordAlreadyHeld);
      gave_up = true;
      return false;
    }
    if (sharing.stale_tenths && stale.passed(static_cast<uint32_t>(sharing.stale_tenths))) {
      if (!f.read_only()) set_held_bit(f, n, false);
      stale.restart();
      continue;
    }
    unlock_header(f);
    if (!wait) wait.emplace(waited_file(f));
    wait->round();
    sleep_ms(10);  // another station's statement takes milliseconds; look again soon
    begin_shared(f, true);
  }
  const bool live = read_record(f.data, n);
  f.hold_requested = false;
  if (live) {
    // The held bit goes to the disk (a read-only file keeps its holds to itself).
    if (!f.read_only()) {
      RecordHeader held = f.data.current;
      held.status = static_cast<uint8_t>(held.status | record_status::kHeld);
      write_record_header(f.data, n, held);
    }
    f.holding = true;
  }
  return live;
}

void hold(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  open_implicitly(f, statement::kGet, "ERROR IN HOLD");
  f.hold_requested = true;
  f.hold_limit.reset();
}

void hold(DeclaredFile& file, int seconds) {
  hold(file);
  control(file).hold_limit = seconds < 0 ? 0 : seconds;
}

void release(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  if (!f.open()) {
    post_error(err::kRecordNotAvailable);
    return;
  }
  begin_shared(f, true);
  const bool was_holding = f.holding;
  f.hold_requested = false;
  f.holding = false;
  // Only this station's own hold is given up: a held bit that another station set stays.
  if (!f.current_valid) post_error(err::kRecordNotAvailable);
  else if (was_holding && !f.read_only()) set_held_bit(f, f.data.current_record, false);
  end_statement(f);
}

}  // namespace vd
