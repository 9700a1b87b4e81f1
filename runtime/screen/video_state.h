// The state of the keyboard-and-video layer: what start-up found out about the display, the
// settings the start-up options apply, the blanker, NumLock control and the key reader's hooks.
// It lives for the whole run; tests start from reset().
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vd {

// Adapter flags (byte 0 of a save block).
namespace adapter {
inline constexpr uint8_t kMonochromeMapping = 0x01;  // colours are mapped for a monochrome screen
inline constexpr uint8_t kSnowCheck = 0x02;          // wait for retrace around video accesses
inline constexpr uint8_t kMonochrome = 0x04;         // a monochrome adapter
inline constexpr uint8_t kHercules = 0x08;
}  // namespace adapter

// Blank delays in clock ticks: minutes x 1092, capped.
inline constexpr uint16_t kTicksPerMinute = 1092;
inline constexpr uint16_t kLongestBlankDelay = 65520;

struct VideoState {
  uint8_t adapter_flags = 0;
  bool text_output_off = false;  // set while the graphics screen is in use
  bool screen_on = true;         // cleared while the blanker has the screen dark
  uint16_t saved_cursor_shape = 0x0607;
  uint8_t border = 0;            // remembered only: a terminal has no border

  uint32_t idle_start_tick = 0;  // the idle tick counter counts from here (the last key)
  uint16_t blank_delay = 10 * kTicksPerMinute;  // 0: never blank
  bool blanking_enabled = true;
  bool error_beep = true;
  bool enhanced_keyboard = false;
  bool num_lock_control = true;

  bool num_lock = false;  // the NumLock state (kept only: it changes nothing on a terminal)
  std::array<bool, 9> num_lock_stack{};
  int num_lock_depth = 0;

  uint16_t last_key = 0;  // the code read_key returned last

  // Foreground codes 0..31 (bit 4 = blink) and background codes 0..7 pass through this table
  // before every write; it holds the identity.
  std::array<uint8_t, 32> colour_table{};

  // Hooks of the key reader, for external modules and the help window; empty ones do nothing.
  std::function<void()> before_read;                 // before each key is read
  std::function<void()> while_idle;                  // each time the wait wakes without a key
  std::function<bool(uint16_t code)> function_key;   // a function key was read; true consumes it

  VideoState() { reset(); }
  void reset();
};

VideoState& video_state();

}  // namespace vd
