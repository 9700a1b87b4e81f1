/*
 * Keeps one count for the running command and draws it on the terminal. progress_start resets the
 * shared state, progress_step updates it and redraws at intervals, and progress_end clears the
 * line but leaves the verb and the count, so progress_note can still be asked afterwards.
 */
#include "tools/valderon_db/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace vd::db {

namespace {

using Clock = std::chrono::steady_clock;

// verb is kept as a bare pointer, so its text must last as long as the state does; a string
// literal does.
struct ProgressState {
  const char* verb = nullptr;
  uint64_t total = 0, done = 0;
  bool shown = false, terminal = false;
  Clock::time_point started, last_shown;
} state;

void show() {
  const double seconds = std::chrono::duration<double>(Clock::now() - state.started).count();
  const uint64_t rate = seconds > 0 ? static_cast<uint64_t>(static_cast<double>(state.done) / seconds) : 0;
  const std::string of = state.total ? " of " + with_commas(state.total) : std::string();
  std::fprintf(stderr, "\r\x1b[Kvalderon-db: %s%s cards, %s cards a second", with_commas(state.done).c_str(),
               of.c_str(), with_commas(rate).c_str());
  std::fflush(stderr);
  state.shown = true;
}

}  // namespace

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // 1234567 gets its commas where 6 and 3 digits remain. The test of i keeps 123456 from
    // beginning with one.
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

void progress_start(const char* verb, uint64_t total) {
  state = ProgressState{};
  state.verb = verb;
  state.total = total;
  state.terminal = isatty(STDERR_FILENO) == 1;
  state.started = state.last_shown = Clock::now();
}

void progress_step(uint64_t done) {
  // Counted even without a terminal, because progress_note uses the figure.
  state.done = done;
  if (!state.terminal) return;
  const Clock::time_point now = Clock::now();
  // The first figures after a tenth of a second, then four times a second.
  if (now - state.last_shown < std::chrono::milliseconds(state.shown ? 250 : 100)) return;
  state.last_shown = now;
  show();
}

void progress_end() {
  if (state.shown) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  state.shown = false;
  // Later steps then draw nothing until the next progress_start.
  state.terminal = false;
}

std::string progress_note() {
  if (!state.verb) return {};
  return with_commas(state.done) + (state.done == 1 ? " card was " : " cards were ") + state.verb +
         " before it filled";
}

}  // namespace vd::db
