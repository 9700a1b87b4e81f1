// The engine's key path and the global input state of field entry.
//
// next_key() is how every field handler reads a key: it waits (running the idle procedure at its
// interval between clock ticks, testing Ctrl-Break on every pass and letting the blanker work), translates the
// key, applies the key aliases, skips keys that mean nothing, opens help on F1 / Alt-F1 when a
// help topic is in effect, and in normal mode turns an alerted key into Enter (raising the alert
// flag; the last key code keeps the real key).
//
// The statements: keycode, ask, keyboard, alert_key, idle_procedure, beep.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd {

struct InputState {
  bool insert_mode = false;  // shared by all fields
  bool changed = false;      // the field being edited has been changed
  int choice = 0;            // the selection of the last menu or point field
  // Alert ranges: (low, high); a slot with low 0 is free.
  std::array<std::pair<uint16_t, uint16_t>, 16> alerts{};
  bool alert = false;        // the key that ended the field was an alert key
  std::vector<std::pair<uint16_t, uint16_t>> aliases;  // (key, replacement)
  std::function<void()> idle;     // the idle procedure, empty for none
  uint32_t idle_interval = 0;     // clock ticks; 0: every pass of the wait
  uint32_t idle_start = 0;        // the tick the interval counts from
  bool in_idle = false;           // the idle procedure is running
  bool normal_mode = true;        // lowered while a run-time prompt is answered
  int field_in_progress = 0;      // the accept field being edited, 0 when none
  // Told of every key the key path hands to a field, by the key's own code (an alerted key as
  // itself, a click as kMouseMove), before the field acts on it; empty for none.
  std::function<void(uint16_t code)> key_watch;

  void reset();
};
InputState& input_state();

// Makes a field's help topic current: the topic in effect is then the field's own when it has
// one, else the current screen's (else the program's default topic).
void make_help_topic_current(std::string_view field_topic);

// Reads one key through the whole key path (above).
uint16_t next_key();
// Waits until a key is typed, without reading it; the idle procedure runs meanwhile, and a
// Ctrl-Break that comes in brings up the STOP prompt at once, idle procedure or not.
void wait_until_key();

// The error beep (150 Hz for 16 hundredths when the error beep is on).
void error_beep();

// The last key code read (after alias translation); 0 at screen open.
uint16_t keycode();
// Waits for one key through the key path and leaves it in the last key code. Inside the idle
// procedure: run-time error 62.
void ask();
// The key waiting in the type-ahead buffer, 0 when none; it stays there.
uint16_t keyboard();
// Registers low..high (one key without high; swapped when reversed) in the first free slot;
// nothing without one. Both omitted: every slot is freed.
void alert_key(std::optional<int> low = {}, std::optional<int> high = {});
// True when the code lies in an alert range.
bool is_alert_key(uint16_t code);
// The idle procedure, called every interval while a key is awaited: seconds x 182 / 10 ticks, a
// negative value its magnitude in ticks, 0 every pass, omitted 18 ticks. No procedure: removed.
void idle_procedure(std::function<void()> procedure = {}, std::optional<int> seconds = {});
// A tone (omitted: 150 Hz, 16 hundredths). A negative frequency switches the error beep on
// (duration not 0) or off (duration 0).
void beep(std::optional<int> frequency = {}, std::optional<int> duration = {});
// The key alias list (filled by external modules).
void add_key_alias(uint16_t key, uint16_t replacement);

// The run-time error of ask and accept called from the idle procedure.
inline constexpr int kAskInIdle = 62;

}  // namespace vd
