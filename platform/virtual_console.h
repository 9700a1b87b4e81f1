// The virtual console for tests: no tty. A test scripts what the user types (key words with their
// shift state, and pauses in which nothing is typed) and reads back the cells and the cursor.
// It has its own clock: time passes only when the program waits or sleeps, so tests of the
// blanker and of pauses are exact and quick.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/console.h"

namespace vd::platform {

// Thrown when the program waits for a key without limit and the script has nothing left: the
// test would otherwise hang.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("virtual console: the program waits for a key, none is scripted") {}
};

class VirtualConsole : public Console {
 public:
  VirtualConsole();

  // The script. Keys typed before any pause are in the type-ahead buffer at once.
  void push_key(uint16_t word, uint8_t shift = 0);
  void push_pause_ms(int ms);
  void push_pause_ticks(uint32_t ticks);  // whole clock ticks of about 55 ms
  // A mouse report, in its place among the keys; a click is a press of the left button on a cell
  // (0-based), as the terminal queues it (its release is not queued).
  void push_mouse(const MouseEvent& e);
  void push_click(int row, int column);
  // Called when the program waits and the script is empty; it may push more.
  std::function<void(VirtualConsole&)> on_empty;

  // What the screen holds: one row's characters (0-based), all rows joined by '\n'.
  std::string row_text(int row) const;
  std::string screen_text() const;

  // The clock: milliseconds since midnight (starts at 10:00). Time may be set by a test.
  uint64_t now_ms() const { return now_ms_; }
  void set_now_ms(uint64_t ms) { now_ms_ = ms; }

  // What the program did: bells rung, flushes, time slept without taking keys, blanking.
  int bells() const { return bells_; }
  int flushes() const { return flushes_; }
  uint64_t slept_ms() const { return slept_ms_; }
  bool blanked() const { return blanked_; }
  void set_monochrome(bool m) { monochrome_ = m; }

  // Back to a blank screen, an empty script and 10:00.
  void reset();

  void flush() override { ++flushes_; }
  void bell() override { ++bells_; }
  void sleep_ms(int ms) override;
  uint32_t ticks() override;
  uint64_t work_clock_ms() override { return now_ms_; }
  bool monochrome() const override { return monochrome_; }
  void set_blanked(bool b) override { blanked_ = b; }

 protected:
  bool fetch_input(int timeout_ms) override;

 private:
  struct Pause {
    uint64_t ms;
  };
  using Step = std::variant<KeyEvent, Pause>;

  void move_typed_keys();
  void pass_time(uint64_t ms);  // the clock advances; scripted pauses elapse

  std::deque<Step> script_;
  std::deque<MouseEvent> script_mouse_;  // one for each kMouseKeyWord in script_
  uint64_t now_ms_ = 0;
  uint64_t slept_ms_ = 0;
  int bells_ = 0, flushes_ = 0;
  bool blanked_ = false, monochrome_ = false;
};

}  // namespace vd::platform
