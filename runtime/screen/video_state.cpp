/*
 * Holds the one keyboard-and-video state, built on the first call of video_state(); the
 * constructor runs reset() too, so a new state equals a reset one.
 */
#include "runtime/screen/video_state.h"

namespace vd {

void VideoState::reset() {
  adapter_flags = 0;
  text_output_off = false;
  screen_on = true;
  saved_cursor_shape = 0x0607;
  border = 0;
  idle_start_tick = 0;
  blank_delay = 10 * kTicksPerMinute;
  blanking_enabled = true;
  error_beep = true;
  enhanced_keyboard = false;
  num_lock_control = true;
  num_lock = false;
  num_lock_stack.fill(false);
  num_lock_depth = 0;
  last_key = 0;
  // Identity: code 12 stays 12.
  for (size_t i = 0; i < colour_table.size(); ++i) colour_table[i] = static_cast<uint8_t>(i);
  before_read = nullptr;
  while_idle = nullptr;
  function_key = nullptr;
}

VideoState& video_state() {
  static VideoState state;
  return state;
}

}  // namespace vd
