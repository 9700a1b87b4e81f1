#include "runtime/core/stop.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/signals.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {

namespace {

void default_prompt(std::string_view text) {
  std::fprintf(stderr, "Program Stop  %.*s\n", static_cast<int>(text.size()), text.data());
}

StopPrompt& prompt() {
  static StopPrompt p = default_prompt;
  return p;
}

}  // namespace

std::string stop_reason_text(std::string_view reason) {
  if (reason.empty()) return "NO REASON GIVEN";
  if (reason.size() < 252) return "'" + std::string(reason) + "'";
  return std::string(reason);
}

std::string shortened_name(std::string_view name, size_t room) {
  if (name.size() <= room) return std::string(name);
  if (room <= 3) return std::string(name.substr(name.size() - room));
  return "..." + std::string(name.substr(name.size() - (room - 3)));
}

// An empty function brings back the default, so stop never calls an empty std::function, which
// would throw.
void set_stop_prompt(StopPrompt p) { prompt() = p ? std::move(p) : StopPrompt(default_prompt); }

void stop(std::string_view reason) {
  if (run_settings().stop_suppressed) return;
  prompt()(stop_reason_text(reason));
}

namespace {

// The platform's break folded into the run-time's flag, which is taken.
bool fold_and_take_break() {
  ErrorState& e = error_state();
  if (platform::take_break()) e.break_flag = true;
  const bool was = e.break_flag;
  e.break_flag = false;
  return was;
}

}  // namespace

bool take_break_flag() {
  // Wherever the break is tested the program is at work: the screen and the typed keys (a
  // Ctrl-C among them) are brought up to date when that is due.
  platform::console().while_working();
  return fold_and_take_break();
}

void check_break() {
  if (!take_break_flag()) return;
  // Emptied before stop, so the keys already waiting are gone when the prompt runs.
  while (platform::console().take_key()) {
  }
  stop("Ctrl-Break");
}

void check_break_keep_keys() {
  if (take_break_flag()) stop("Ctrl-Break");
}

void check_break_in_pass() {
  platform::console().while_working_in_pass();
  if (fold_and_take_break()) stop("Ctrl-Break");
}

}  // namespace vd
