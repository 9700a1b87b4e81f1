/*
 * Turns console key words into key codes and runs the wait for them. read_key loops over
 * wait_for_key, takes a key, sends mouse reports to mouse_key and the rest through translate_key,
 * and starts over whenever the result means nothing. The shared video_state() carries the idle
 * start tick, the blanker's settings, the last key and the hooks, so the waiting, blanking and
 * reading functions depend on each other through it.
 */
#include "runtime/screen/keyboard.h"

#include <algorithm>

#include "platform/console.h"
#include "runtime/core/before_waiting.h"
#include "runtime/screen/mouse.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace {

constexpr uint32_t kTicksPerDay = 1573040;

// The keys the BIOS gives alike with and without Shift or Ctrl: word, Shift code, Ctrl code.
struct ShiftKey {
  // A 0 in with_ctrl makes that key with Ctrl mean nothing.
  uint16_t word, with_shift, with_ctrl;
};
constexpr ShiftKey kShiftKeys[] = {
    {0x011B, key::kShiftEsc, key::kCtrlEsc},       {0x0E08, key::kShiftBackspace, 0},
    {0x1C0D, key::kShiftEnter, 0},                 {0x3920, key::kShiftSpace, key::kCtrlSpace},
    {0x4A2D, key::kShiftPadMinus, 0},              {0x4E2B, key::kShiftPadPlus, 0},
    {0xE00D, key::kShiftEnter, 0}};

// Relies on the table being strictly ascending. A null result means no entry, which differs from
// an entry whose code is 0.
const KeyTranslation* find_word(uint16_t word) {
  const auto table = key_translation_table();
  size_t lo = 0, hi = table.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (table[mid].word == word) return &table[mid];
    if (table[mid].word < word) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

uint32_t ticks_between(uint32_t from, uint32_t to) {
  // From 1573000 to 10 gives 10 + 1573040 - 1573000 = 50. Whole days are lost, so the result holds
  // only for spans under a day.
  return to >= from ? to - from : to + kTicksPerDay - from;  // across midnight
}

// Milliseconds until `ticks` clock ticks have passed (rounded up).
int ms_for_ticks(uint32_t ticks) {
  // The product is taken in 64 bits because it soon outgrows 32. One tick is 54.93 ms and gives
  // 55, so a sleep does not end short of its tick.
  constexpr uint64_t kDayMs = 86400000;
  return static_cast<int>((static_cast<uint64_t>(ticks) * kDayMs + kTicksPerDay - 1) / kTicksPerDay);
}

bool blanker_armed() {
  const VideoState& v = video_state();
  return v.blank_delay != 0 && v.screen_on && v.blanking_enabled;
}

}  // namespace

uint16_t translate_key(uint16_t word, bool another_key_waiting, uint8_t shift_state) {
  if (!another_key_waiting) {
    for (const ShiftKey& k : kShiftKeys) {
      if (k.word != word) continue;
      uint8_t s = shift_state & 0x0F;
      // Either Shift counts as the left one. The tests below are for equality, so Shift together
      // with Ctrl or Alt matches neither and the table decides.
      if (s & platform::shift::kRightShift) s = static_cast<uint8_t>((s & ~platform::shift::kRightShift) | platform::shift::kLeftShift);
      s &= 0x0E;
      if (s == platform::shift::kLeftShift) return k.with_shift;
      if (s == platform::shift::kCtrl) return k.with_ctrl;
      break;
    }
  }
  if ((word >> 8) == 0) return word & 0xFF;  // typed with Alt and the keypad digits
  // An entry with code 0 ends the search here too, so a key listed as meaningless does not fall
  // through to its character.
  if (const KeyTranslation* t = find_word(word)) return t->code;
  const auto c = static_cast<uint8_t>(word & 0xFF);
  // A key with no character and no entry means nothing (searching the Ctrl keys for character 0
  // would give Ctrl-2 for any such key).
  if (c == 0) return 0;
  // Finds a control character under an unlisted scan code by character alone: 0x1E gives
  // ctrl('6'), 0x236.
  if (shift_state & (platform::shift::kCtrl | platform::shift::kAlt)) {
    for (const KeyTranslation& t : key_translation_table())
      if ((t.code & 0x200) && (t.word & 0xFF) == c) return t.code;
  }
  return c;
}

uint32_t idle_ticks() {
  return ticks_between(video_state().idle_start_tick, platform::console().ticks());
}

void reset_idle_ticks() { video_state().idle_start_tick = platform::console().ticks(); }

void blank_screen() {
  VideoState& v = video_state();
  // A second call must not replace the saved cursor shape, which unblank_screen puts back.
  if (!v.screen_on) return;
  v.screen_on = false;
  v.saved_cursor_shape = platform::console().cursor_shape();
  platform::console().set_blanked(true);
}

void unblank_screen() {
  VideoState& v = video_state();
  if (v.screen_on) return;
  v.screen_on = true;
  platform::console().set_cursor_shape(v.saved_cursor_shape);
  platform::console().set_blanked(false);
}

bool wait_for_key(bool tick) {
  platform::Console& con = platform::console();
  if (con.keys_queued() > 0) return true;
  if (blanker_armed() && idle_ticks() >= video_state().blank_delay) blank_screen();
  int timeout = -1;
  // The idle time is read afresh and may have passed the delay by now; the min keeps the unsigned
  // subtraction from wrapping. With delay 100 and 40 ticks idle, 60 ticks remain, or 3296 ms.
  if (blanker_armed()) timeout = ms_for_ticks(video_state().blank_delay - std::min<uint32_t>(idle_ticks(), video_state().blank_delay));
  if (tick) timeout = timeout < 0 ? ms_for_ticks(1) : std::min(timeout, ms_for_ticks(1));
  before_waiting();
  const bool got = con.wait_key(timeout);
  // The sleep may have been a single tick, so the delay is checked again.
  if (!got && blanker_armed() && idle_ticks() >= video_state().blank_delay) blank_screen();
  return got;
}

uint16_t read_key() {
  VideoState& v = video_state();
  platform::Console& con = platform::console();
  reset_idle_ticks();
  for (;;) {
    // Runs again after every discarded key, not once per call.
    if (v.before_read) v.before_read();
    while (!wait_for_key(static_cast<bool>(v.while_idle)))
      if (v.while_idle) v.while_idle();
    const auto k = con.take_key();
    if (!k) continue;
    reset_idle_ticks();
    if (!v.screen_on) {  // the key only brings the picture back
      unblank_screen();
      continue;
    }
    if (k->word == platform::kMouseKeyWord) {  // only what the waiting prompt claims
      const uint16_t clicked = mouse_key(con.last_mouse(), false);
      if (clicked == 0) continue;
      // A mere highlight move is returned but not recorded as the last key.
      if (clicked != kMouseMove) v.last_key = clicked;
      return clicked;
    }
    const uint16_t code = translate_key(k->word, con.keys_queued() > 0, con.shift_state());
    if (code == 0) continue;
    // Function keys start at 0x800. One the hook accepts is used up here and leaves last_key
    // alone.
    if (code >= 0x800 && v.function_key && v.function_key(code)) continue;
    v.last_key = code;
    return code;
  }
}

uint16_t key_waiting() {
  platform::Console& con = platform::console();
  const auto k = con.peek_key();
  if (!k || k->word == platform::kMouseKeyWord) return 0;  // a mouse report is no key
  // The peeked key is still queued and counts itself, hence more than 1 where read_key tests for
  // more than 0.
  return translate_key(k->word, con.keys_queued() > 1, k->shift);
}

void num_lock_on(bool on) {
  VideoState& v = video_state();
  if (!v.num_lock_control) return;
  if (v.num_lock_depth < static_cast<int>(v.num_lock_stack.size())) ++v.num_lock_depth;
  // Depth counts the saved states, so the top is at depth - 1.
  v.num_lock_stack[static_cast<size_t>(v.num_lock_depth - 1)] = v.num_lock;
  v.num_lock = on;
}

void num_lock_restore() {
  VideoState& v = video_state();
  if (!v.num_lock_control || v.num_lock_depth == 0) return;
  v.num_lock = v.num_lock_stack[static_cast<size_t>(--v.num_lock_depth)];
}

void sound(int frequency, int duration) {
  const VideoState& v = video_state();
  if (frequency >= 100 && !v.error_beep) return;
  platform::Console& con = platform::console();
  // Rounds down to whole ticks: 100 gives 1000 / 55 = 18 ticks, a 989 ms pause, while 5 gives 0
  // and no pause.
  const uint32_t ticks = duration > 0 ? static_cast<uint32_t>(duration) * 10 / 55 : 0;
  if (frequency >= 100) {
    con.flush();
    con.bell();
  }
  if (ticks > 0) {
    before_waiting();
    con.sleep_ms(ms_for_ticks(ticks));
  }
}

}  // namespace vd
