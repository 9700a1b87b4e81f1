/*
 * Plays a scripted user against a clock that moves only when told. Pushed keys, mouse events and
 * pauses wait in script_; fetch_input moves the keys ahead of the next pause into the input queue,
 * and pass_time wears pauses down as waits and sleeps go by. Mouse events travel in a second
 * queue, in step with their key words.
 */
#include "platform/virtual_console.h"

#include <algorithm>

namespace vd::platform {

namespace {
constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
constexpr uint64_t kStartMs = 10ull * 3600 * 1000;
}  // namespace

VirtualConsole::VirtualConsole() { reset(); }

void VirtualConsole::reset() {
  for (int i = 0; i < kScreenRows * kScreenColumns; ++i) cells()[i] = Cell{};
  set_cursor(0, 0);
  set_cursor_shape(0x0607);
  queue_.clear();
  mouse_queue_.clear();
  script_mouse_.clear();
  shift_state_ = 0;
  script_.clear();
  on_empty = nullptr;
  now_ms_ = kStartMs;
  slept_ms_ = 0;
  bells_ = flushes_ = 0;
  blanked_ = monochrome_ = false;
}

void VirtualConsole::push_key(uint16_t word, uint8_t shift) { script_.push_back(KeyEvent{word, shift}); }

void VirtualConsole::push_mouse(const MouseEvent& e) {
  script_.push_back(KeyEvent{kMouseKeyWord, e.shift});
  script_mouse_.push_back(e);
}

void VirtualConsole::push_click(int row, int column) {
  MouseEvent press;
  press.row = row;
  press.column = column;
  push_mouse(press);
}

void VirtualConsole::push_pause_ms(int ms) {
  // No empty pause may enter the script: pass_time(0) would leave it at the front, and fetch_input
  // could not get past it.
  if (ms > 0) script_.push_back(Pause{static_cast<uint64_t>(ms)});
}

// A tick is about 54.93 ms, so 1 tick gives 55 ms and 18 ticks give 989.
void VirtualConsole::push_pause_ticks(uint32_t ticks) {
  // Rounded up so that the pause covers the ticks in full.
  push_pause_ms(static_cast<int>((static_cast<uint64_t>(ticks) * kDayMs + 1573039) / 1573040));
}

std::string VirtualConsole::row_text(int row) const {
  std::string s;
  if (row < 0 || row >= kScreenRows) return s;
  for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(cell(row, c).ch);
  return s;
}

std::string VirtualConsole::screen_text() const {
  std::string s;
  for (int r = 0; r < kScreenRows; ++r) {
    if (r) s += '\n';
    s += row_text(r);
  }
  return s;
}

uint32_t VirtualConsole::ticks() {
  // The count starts again at midnight; 10:00 gives 655433 of the day's 1573040.
  return static_cast<uint32_t>((now_ms_ % kDayMs) * 1573040 / kDayMs);
}

void VirtualConsole::move_typed_keys() {
  while (!script_.empty() && std::holds_alternative<KeyEvent>(script_.front())) {
    const KeyEvent k = std::get<KeyEvent>(script_.front());
    queue_.push_back(k);
    script_.pop_front();
    if (k.word == kMouseKeyWord && !script_mouse_.empty()) {
      mouse_queue_.push_back(script_mouse_.front());
      script_mouse_.pop_front();
    }
  }
}

void VirtualConsole::pass_time(uint64_t ms) {
  now_ms_ += ms;
  // With two pauses of 60 in a row, 100 ms removes the first and leaves 20 of the second. A key at
  // the front ends the loop.
  while (ms > 0 && !script_.empty() && std::holds_alternative<Pause>(script_.front())) {
    auto& p = std::get<Pause>(script_.front());
    const uint64_t used = std::min(ms, p.ms);
    p.ms -= used;
    ms -= used;
    if (p.ms == 0) script_.pop_front();
    else break;
  }
}

void VirtualConsole::sleep_ms(int ms) {
  if (ms <= 0) return;
  slept_ms_ += static_cast<uint64_t>(ms);
  pass_time(static_cast<uint64_t>(ms));
}

bool VirtualConsole::fetch_input(int timeout_ms) {
  move_typed_keys();
  // A timeout of 0 only looks: no time passes and on_empty is not called.
  if (!queue_.empty() || timeout_ms == 0) return !queue_.empty();
  if (script_.empty() && on_empty) {
    on_empty(*this);
    move_typed_keys();
    if (!queue_.empty()) return true;
  }
  if (script_.empty()) {
    if (timeout_ms < 0) throw ScriptExhausted();
    pass_time(static_cast<uint64_t>(timeout_ms));
    return false;
  }
  // A pause heads the script: the wait lasts until it is over or the timeout comes first.
  const uint64_t pause = std::get<Pause>(script_.front()).ms;
  // One call spends only the pause at the front. A pause of 500 with a timeout of 200 leaves 300
  // and returns false.
  pass_time(timeout_ms < 0 ? pause : std::min<uint64_t>(pause, static_cast<uint64_t>(timeout_ms)));
  move_typed_keys();
  return !queue_.empty();
}

}  // namespace vd::platform
