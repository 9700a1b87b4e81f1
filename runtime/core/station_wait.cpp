#include "runtime/core/station_wait.h"

#include "platform/signals.h"
#include "runtime/core/startup.h"
#include "runtime/core/stop.h"

namespace vd {

namespace {

StationWaitNotice& installed() {
  static StationWaitNotice n;
  return n;
}

}  // namespace

void set_station_wait_notice(StationWaitNotice notice) { installed() = std::move(notice); }

StationWait::StationWait(std::string_view file) : file_(file), started_(std::chrono::steady_clock::now()) {}

StationWait::~StationWait() {
  if (shown_ && installed().hide) installed().hide();
}

std::chrono::milliseconds StationWait::waited() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void StationWait::round() {
  // A SIGTERM that came in meanwhile ends the program here; the typed keys (a Ctrl-C among them)
  // are taken in where the break is tested, below.
  platform::dispatch_pending_signals();
  if (!shown_ && waited() >= kNoticeAfter) {
    shown_ = true;
    if (installed().show) installed().show(file_);
  }
  check_break_keep_keys();
}

bool StationWait::give_up() const { return startup_state().exit_routine_done && waited() >= kNoticeAfter; }

}  // namespace vd
