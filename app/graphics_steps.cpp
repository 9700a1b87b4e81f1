#include "app/graphics_steps.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "runtime/core/before_waiting.h"
#include "runtime/core/calendar.h"
#include "runtime/core/external_module.h"

namespace vd::app {

namespace {

// The largest time value: 23:59:59.99.
constexpr int32_t kLastTimeValue = 8640000;
// However long the wait, the clock is looked at again at least this often (the deadline may lie
// beyond midnight, where it is never reached).
constexpr int kLongestSleepMs = 60000;

Value n(int v) { return Value::of_long(v); }

}  // namespace

void flush_keys() {
  platform::Console& con = platform::console();
  while (con.take_key()) {
  }
}

void wait_hundredths(int32_t n_hundredths, int32_t& length, int32_t& deadline) {
  length = n_hundredths;
  flush_keys();
  deadline = clock() + length;
  platform::Console& con = platform::console();
  before_waiting();
  for (;;) {
    if (con.keys_queued() > 0) return;
    const int32_t now = clock();
    if (now > deadline) return;
    // Sleep until just past the deadline (a time value a hundredth of a second further on).
    const int64_t ms = deadline > kLastTimeValue ? kLongestSleepMs : (int64_t{deadline} - now + 1) * 10;
    con.wait_key(static_cast<int>(std::min<int64_t>(ms, kLongestSleepMs)));
  }
}

void CLRSCREEN() { call_module("CLRSCREEN", {}); }

void BOXFILL(int x1, int y1, int x2, int y2, int colour) {
  call_module("BOXFILL", {n(x1), n(y1), n(x2), n(y2), n(128), n(colour)});
}

void PICREAD(int x, int y, std::string_view path) {
  call_module("PICREAD", {n(x), n(y), n(0), Value::of_text(path)});
}

void SAYSTRING(int x, int y, int colour, std::string_view text) {
  call_module("SAYSTRING", {n(x), n(y), n(0), n(8), n(colour), Value::of_text(text)});
}

void enter_graphics() {
  call_module("SETHIRES", {n(0)});
  call_module("LOADCSET", {n(0), Value::of_text("SMALL")});
  CLRSCREEN();
}

void leave_graphics() {
  CLRSCREEN();
  call_module("SETTEXT", {});
}

bool layout_a() {
  const int32_t code = to_long(call_module("GETCHR", {n(2)}, Wanted::Long));
  return std::string(1, static_cast<char>(code)) == "7";
}

}  // namespace vd::app
