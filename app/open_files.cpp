// Module VALDERON: G_OPENFILES, which opens the card and configuration files for shared use,
// creating a file that does not exist yet, rebuilding the keys of one whose key file is missing
// and mending one that was not closed cleanly, with its messages on row 25.
#include <string>
#include <vector>

#include "app/files.h"
#include "app/procedures.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/stop.h"
#include "runtime/core/value.h"
#include "runtime/files/creation_lock.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/set_recovery.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen_display.h"

namespace vd::app {

namespace {

void show_on_row_25(const std::string& text) { show_value(25, 1, Value::of_text(center(text, 80))); }

// The endless stop of a failed share: the user can only end the program from the stop prompt.
[[noreturn]] void stop_for_ever(const std::string& name, int failed) {
  const std::string reason = "Cannot Share " + name + " - Error: " + failure_text(failed);
  // With the STOP prompt suppressed it would repeat unseen for ever, so the program halts with
  // the reason instead.
  for (;;) {
    if (run_settings().stop_suppressed) halt(reason, failed);
    stop(reason);
  }
}

// What the recovery of a file that was not closed cleanly did, on one line.
std::string recovery_summary(const std::string& name, const RecoveryReport& r) {
  std::vector<std::string> parts;
  if (r.keys_rebuilt) parts.push_back("KEYS REBUILT");
  if (r.counts_mended) parts.push_back("COUNTS MENDED");
  if (r.cards_put_back) parts.push_back(std::to_string(r.cards_put_back) + (r.cards_put_back == 1 ? " CARD" : " CARDS") +
                                        " PUT BACK");
  if (r.set_aside) parts.push_back(std::to_string(r.set_aside) + (r.set_aside == 1 ? " RECORD" : " RECORDS") +
                                   " SET ASIDE IN " + name + ".BAD");
  if (!r.left.empty()) parts.push_back("DAMAGE LEFT: RUN valderon-db check " + name);
  std::string what;
  for (const std::string& p : parts) what += (what.empty() ? "" : ", ") + p;
  for (const std::string& line : {name + " WAS NOT CLOSED CLEANLY: " + what + " - PRESS A KEY",
                                  name + " MENDED: " + what + " - PRESS A KEY", name + " MENDED: " + what})
    if (line.size() <= 80) return line;
  return what.substr(0, 80);
}

// A file that a station left open for writing when it ended uncleanly (the power went, or it was
// killed) is checked and mended before it is shared, when no other station has it; what was
// mended is told on row 25 until a key is pressed.
void recover_before_sharing(DeclaredFile& file, const std::string& name) {
  if (!needs_recovery(file)) return;
  set_hue(0, 7);
  show_on_row_25(name + " WAS NOT CLOSED CLEANLY - CHECKING IT");
  const RecoveryReport r = recover_file_set(file);
  if (!r.changes.empty() || !r.left.empty()) {
    show_on_row_25(recovery_summary(name, r));
    read_key();
  }
  set_hue(7, 0);
  blank_area(25, 1, 1, 80);
}

// Shares one file; false when the program must go on without it (and without the files after it).
bool share_or_repair(DeclaredFile& file, const std::string& name) {
  int failed = 0;
  bool created = false;
  {
    // Stations starting together: the share, and the creation of a file that is not there, under
    // the creation lock, so that no share meets another station's CREATE half-way.
    CreationLock creating;
    recover_before_sharing(file, name);
    failed = share(file);
    if (failed == err::kFileNotFound) {
      create(file);
      close(file);
      failed = share(file);
      created = true;
    }
  }
  // A share that fails even after CREATE (nothing could be created here) stops as any failed
  // share does: the program must not go on with the file closed and nothing said.
  if (failed != 0 && created) stop_for_ever(name, failed);
  if (failed == 0) return true;
  if (failed == err::kKeyMustBeRebuilt) {
    set_hue(0, 7);
    show_on_row_25("REBUILDING KEY FILES FOR " + name);
    // An exclusive open that DOS grants but that meets the missing key file (46 again) has the
    // file to itself, so the keys can be rebuilt; only a refusal means another station has it.
    const int opened = open(file);
    if (opened != 0 && opened != err::kKeyMustBeRebuilt) {
      show_on_row_25("EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR " + name);
      read_key();
      return false;
    }
    build(file);
    close(file);
    share(file);
    set_hue(7, 0);
    blank_area(25, 1, 1, 80);
    return true;
  }
  stop_for_ever(name, failed);
}

}  // namespace

void G_OPENFILES() {
  stale_timeout(120);
  if (!share_or_repair(CARDS2, "CARDS2")) return;
  if (!share_or_repair(CONFIG2, "CONFIG2")) return;
  stale_timeout(std::nullopt);
  blank_area(1, 1, 25, 80);
}

}  // namespace vd::app
