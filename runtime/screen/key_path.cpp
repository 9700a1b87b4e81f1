#include "runtime/screen/key_path.h"

#include <algorithm>

#include "platform/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "runtime/core/value.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/help_window.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd {

namespace {

constexpr int kErrorBeepFrequency = 150, kErrorBeepDuration = 16;
constexpr uint32_t kDefaultIdleTicks = 18;

// The idle procedure is due when its interval has passed since the start tick, or the clock has
// wrapped below the start at midnight.
bool idle_due(const InputState& s, uint32_t now) {
  if (s.idle_interval == 0 || now < s.idle_start) return true;
  return now - s.idle_start >= s.idle_interval;
}

// Runs the idle procedure once. However the call ends (an error stop included) the interval
// counts again from the tick it ended on, and the current area is again the field's being worked
// on: what the idle procedure shows (the status line clock) does not move pop-ups and help away
// from the field.
void run_idle() {
  InputState& s = input_state();
  struct Guard {
    InputState& s;
    Area area = window_state().area;
    ~Guard() {
      s.in_idle = false;
      s.idle_start = platform::console().ticks();
      window_state().area = area;
    }
  } guard{s};
  s.in_idle = true;
  const std::function<void()> idle = s.idle;  // the procedure may replace itself
  if (idle) idle();
}

// Takes the next key word from the buffer and translates it; 0 when it means nothing (or only
// woke the blanked screen).
uint16_t take_translated() {
  platform::Console& con = platform::console();
  VideoState& v = video_state();
  const auto k = con.take_key();
  if (!k) return 0;
  reset_idle_ticks();
  if (!v.screen_on) {  // the key only brings the picture back
    unblank_screen();
    return 0;
  }
  if (k->word == platform::kMouseKeyWord) return mouse_key(con.last_mouse(), true);
  return translate_key(k->word, con.keys_queued() > 0, con.shift_state());
}

}  // namespace

void InputState::reset() { *this = InputState{}; }

InputState& input_state() {
  static InputState state;
  return state;
}

void make_help_topic_current(std::string_view field_topic) {
  ScreenRecord* rec = current_screen();
  std::string topic = clip(field_topic);
  if (rec) {
    rec->field_help_topic = topic;
    if (topic.empty()) topic = clip(rec->help_topic);
  }
  if (topic.empty()) topic = help_state().default_topic;
  set_help_topic(topic);
}

void wait_until_key() {
  platform::Console& con = platform::console();
  InputState& s = input_state();
  VideoState& v = video_state();
  for (;;) {
    if (con.keys_queued() > 0) return;
    // Ctrl-Break is looked at on every pass, with or without an idle procedure: a form that
    // switched its idle procedure off on the way out leaves the screen beneath it without one,
    // and Ctrl-C there must still bring up the STOP prompt at once (the signal wakes the wait).
    if (!s.in_idle) check_break();
    const bool idle = s.idle && !s.in_idle;
    if (idle) {
      if (idle_due(s, con.ticks())) run_idle();
      if (con.keys_queued() > 0) return;
    }
    // With an idle procedure (or a key reader hook) the wait sleeps until the next clock tick
    // at most, so that the procedure runs on time; otherwise until a key comes.
    if (!wait_for_key(idle || static_cast<bool>(v.while_idle)) && v.while_idle) v.while_idle();
  }
}

uint16_t next_key() {
  VideoState& v = video_state();
  InputState& s = input_state();
  reset_idle_ticks();
  forget_mouse_jump();  // a click's field is for the accept that follows its completion only
  auto handed = [&s](uint16_t code) {
    if (s.key_watch) s.key_watch(code);
  };
  for (;;) {
    if (v.before_read) v.before_read();
    wait_until_key();
    uint16_t code = take_translated();
    if (code == 0) continue;
    if (code == kMouseMove) {  // the handler shows its highlight where the click put it
      handed(code);
      return code;
    }
    if (code == kMouseLeave) {  // a text box completes; the procedure sees Enter
      v.last_key = key::kEnter;
      s.alert = false;
      handed(key::kEnter);
      return code;
    }
    v.last_key = code;
    for (const auto& [from, to] : s.aliases)
      if (from == code) {
        code = to;
        v.last_key = code;
        break;
      }
    if (code == 0) continue;
    if (code >= 0x800 && v.function_key && v.function_key(code)) continue;
    if (help_key(code)) continue;  // F1 and Alt-F1 with a topic in effect
    handed(code);
    if (s.normal_mode) {
      s.alert = false;
      if (is_alert_key(code)) {
        s.alert = true;
        return key::kEnter;
      }
    }
    return code;
  }
}

void error_beep() { sound(kErrorBeepFrequency, kErrorBeepDuration); }

uint16_t keycode() { return video_state().last_key; }

void ask() {
  if (input_state().in_idle) halt("", kAskInIdle);
  next_key();
}

uint16_t keyboard() { return key_waiting(); }

bool is_alert_key(uint16_t code) {
  for (const auto& [low, high] : input_state().alerts)
    if (low != 0 && code >= low && code <= high) return true;
  return false;
}

void alert_key(std::optional<int> low, std::optional<int> high) {
  InputState& s = input_state();
  if (!low && !high) {
    s.alerts.fill({0, 0});
    return;
  }
  int a = low.value_or(*high), b = high.value_or(a);
  if (a > b) std::swap(a, b);
  a = std::clamp(a, 0, 0xFFFF);
  b = std::clamp(b, 0, 0xFFFF);
  if (a == 0) return;  // a range from 0 would read as a free slot
  for (auto& slot : s.alerts)
    if (slot.first == 0) {
      slot = {static_cast<uint16_t>(a), static_cast<uint16_t>(b)};
      return;
    }
}

void idle_procedure(std::function<void()> procedure, std::optional<int> seconds) {
  InputState& s = input_state();
  if (!procedure) {
    s.idle = nullptr;
    s.idle_interval = 0;
    return;
  }
  s.idle = std::move(procedure);
  if (!seconds) s.idle_interval = kDefaultIdleTicks;
  else if (*seconds < 0) s.idle_interval = static_cast<uint32_t>(-static_cast<int64_t>(*seconds));
  else s.idle_interval = static_cast<uint32_t>(static_cast<int64_t>(*seconds) * 182 / 10);
  s.idle_start = platform::console().ticks();
}

void beep(std::optional<int> frequency, std::optional<int> duration) {
  const int f = frequency.value_or(kErrorBeepFrequency), d = duration.value_or(kErrorBeepDuration);
  if (f < 0) {
    video_state().error_beep = d != 0;
    return;
  }
  sound(f, d);
}

void add_key_alias(uint16_t key, uint16_t replacement) { input_state().aliases.emplace_back(key, replacement); }

}  // namespace vd
