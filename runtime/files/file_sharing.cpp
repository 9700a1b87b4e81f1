// The shared protocol: the header lock on byte 0 of the data file, the header reread with waiting
// while another program holds the file, the stale time-out that breaks locks and holds left by a
// station that stopped, and record holds.
#include <poll.h>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_io.h"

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

// A Ctrl-Break during a wait: the STOP prompt.
void break_during_wait() {
  if (take_break_flag()) stop("Ctrl-Break");
}

bool log_file_exists(const std::string& data) {
  platform::DosFind find;
  return platform::dos_find_first(companion_path(data, "LOG"), 0, find) == 0;
}

}  // namespace

void stale_timeout(std::optional<int> seconds) {
  clear_error();
  if (!seconds || *seconds < 0) sharing.stale_tenths = 0;
  else sharing.stale_tenths = *seconds == 0 ? 1 : *seconds * 10;
}

void reset_sharing_state() { sharing = SharingState{}; }

void lock_header(FileControl& f) {
  if (f.read_only() || f.data.header_lock_held || f.data.handle < 0) return;
  for (int wait_ms = 1;; wait_ms = std::min(wait_ms * 2, 20)) {
    const int e = platform::dos_lock(f.data.handle, 0, 1);
    if (e == 0) {
      f.data.header_lock_held = true;
      return;
    }
    // Another station holds it; anything else (no lock support) counts as granted, unmarked.
    if (e != platform::dos_err::kLockViolation) return;
    sleep_ms(wait_ms);
  }
}

void unlock_header(FileControl& f) {
  if (!f.data.header_lock_held) return;
  platform::dos_unlock(f.data.handle, 0, 1);
  f.data.header_lock_held = false;
}

void read_header_waiting(FileControl& f, uint8_t code, bool keep_lock, DataHeader& header) {
  const bool opening = code == statement::kOpen || code == statement::kShare || code == statement::kBuild;
  const bool lock = !opening || code == statement::kShare;
  if (sharing.stale_tenths) sharing.stale_started = platform::ticks_since_midnight();
  for (;;) {
    if (lock) lock_header(f);
    if (const int e = read_header(f.data, header)) file_fatal(f, e, "ERROR IN OPEN");
    if (lock && !keep_lock) unlock_header(f);
    const bool held_elsewhere = (header.attributes & file_attr::kLocked) || header.pending_marker != 0;
    if (!held_elsewhere) return;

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
    if (stale && code != statement::kRollback) {
      if (log_file_exists(f.data.path)) {
        // A pending transaction of another program: while its owner still has the log, SHARE
        // takes the file as readable and every other statement waits.
        int log = -1;
        if (platform::dos_open(companion_path(f.data.path, "LOG"), kExclusiveMode, log) != 0) {
          if (code == statement::kShare) return;
          stale = false;
        } else {
          platform::dos_close(log);
        }
      }
      if (stale) {
        header.attributes = static_cast<uint16_t>(header.attributes & ~file_attr::kLocked);
        header.pending_marker = 0;
        if (!f.read_only()) {
          const DataHeader kept = f.data.header;
          f.data.header = header;
          write_header(f.data);
          if (opening) f.data.header = kept;
        }
        return;
      }
    }
    // Wait a second and look again.
    unlock_header(f);
    break_during_wait();
    sleep_ms(1000);
  }
}

void begin_shared(FileControl& f, bool keep) {
  if (!f.open() || !f.shared()) return;
  DataHeader h;
  read_header_waiting(f, f.data.statement_code, keep, h);
  take_shared_values(f.data, h);
}

void end_statement(FileControl& f) { unlock_header(f); }

void refresh_key(FileControl& f, size_t k) {
  if (f.shared() && f.key(k).is_open()) f.key(k).refresh();
}

void release_hold(FileControl& f) {
  if (!f.holding) return;
  f.holding = false;
  if (f.read_only() || f.data.current_record == 0) return;
  RecordHeader h = read_record_header(f.data, f.data.current_record);
  if (h.status & record_status::kHeld) {
    h.status = static_cast<uint8_t>(h.status & ~record_status::kHeld);
    write_record_header(f.data, f.data.current_record, h);
  }
}

bool read_for_statement(FileControl& f, uint32_t n, bool& gave_up) {
  gave_up = false;
  if (!f.hold_requested) return read_record(f.data, n);
  bool limit_running = false, stale_running = false;
  uint32_t limit_started = 0, stale_started = 0;
  for (;;) {
    const RecordHeader h = read_record_header(f.data, n);
    if (!(h.status & record_status::kHeld) || h.deleted()) break;
    // Held by another station: wait for it, within the limit; a stale hold is broken.
    unlock_header(f);
    if (f.hold_limit) {
      if (!limit_running) {
        limit_running = true;
        limit_started = platform::ticks_since_midnight();
      } else if (elapsed_tenths(limit_started) >= static_cast<uint32_t>(*f.hold_limit * 10)) {
        f.hold_requested = false;
        post_error(err::kRecordAlreadyHeld);
        gave_up = true;
        return false;
      }
    }
    if (sharing.stale_tenths) {
      if (!stale_running) {
        stale_running = true;
        stale_started = platform::ticks_since_midnight();
      } else if (elapsed_tenths(stale_started) >= static_cast<uint32_t>(sharing.stale_tenths)) {
        RecordHeader broken = h;
        broken.status = static_cast<uint8_t>(broken.status & ~record_status::kHeld);
        if (!f.read_only()) write_record_header(f.data, n, broken);
        stale_started = platform::ticks_since_midnight();
      }
    }
    break_during_wait();
    sleep_ms(10);  // another station's statement takes milliseconds; look again soon
    begin_shared(f, true);
  }
  const bool live = read_record(f.data, n);
  f.hold_requested = false;
  if (live) {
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
  f.hold_requested = false;
  f.holding = false;
  if (!f.current_valid) {
    post_error(err::kRecordNotAvailable);
  } else if (!f.read_only()) {
    RecordHeader h = read_record_header(f.data, f.data.current_record);
    if (h.status & record_status::kHeld) {
      h.status = static_cast<uint8_t>(h.status & ~record_status::kHeld);
      write_record_header(f.data, f.data.current_record, h);
    }
  }
  end_statement(f);
}

}  // namespace vd
