/*
 * Joins the core's start-up to the terminal. The installers run before start is called, and the
 * hooks handed to start carry the display detection, the initialisation and the exit work.
 * Settings flow one way, from the run settings into the shared video state. The notice for an
 * unavailable procedure borrows the bottom row and gives it back after a key.
 */
#include "runtime/screen/startup_screen.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/procedure.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/stop.h"
#include "runtime/screen/critical_error.h"
#include "runtime/screen/halt_window.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/station_wait_notice.h"
#include "runtime/screen/stop_window.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"

namespace vd {

void apply_settings_to_video() {
  const RunSettings& r = run_settings();
  VideoState& v = video_state();
  v.blank_delay = r.blank_delay;
  v.blanking_enabled = r.blank_delay != 0;
  v.error_beep = r.beep;
  v.enhanced_keyboard = r.enhanced_keyboard;
  v.num_lock_control = r.numlock_control;
}

void not_built_notice(std::string_view name) {
  constexpr int kRow = 25;
  const uint8_t colour = run_settings().message_colour;
  // Without memory for the block this is empty; the notice still appears, but the row is not put
  // back afterwards.
  auto beneath = save_region(kRow, 1, 1, 80);
  const uint16_t shape = cursor_shape();
  const std::string text = std::string(name) + " IS NOT AVAILABLE YET";
  clear_window(colour, kRow, 1, kRow, 80);
  // "REPORT" gives a text of 27 characters, so it starts at column 1 + 53 / 2 = 27. A text over 80
  // counts as 80 and starts at column 1.
  write_text(text, kRow, 1 + (80 - static_cast<int>(std::min<size_t>(text.size(), 80))) / 2, colour);
  cursor_hidden();
  uint16_t k = 0;
  while (k == 0) {
    check_break();
    if (platform::console().keys_queued() > 0) k = read_key();
    else wait_for_key(false);  // a key or a break wakes it
  }
  if (beneath) restore_region(*beneath);
  set_cursor_shape(shape);
  // Tested last, so the row and the cursor shape are back before the program ends.
  if (k == key::kCtrlEsc) end_program(0);
}

StartupHooks screen_startup_hooks() {
  StartupHooks h;
  h.detect_display = [] { detect_video(); };
  // The order matters: reset puts back the defaults, so detection and the settings must follow it
  // or be lost.
  h.initialise = [] {
    video_state().reset();
    detect_video();
    apply_settings_to_video();
    reset_idle_ticks();
  };
  h.at_exit = [] {
    halt_window_at_exit();
    while (video_state().num_lock_depth > 0) num_lock_restore();
  };
  return h;
}

void install_screen_handlers() {
  halt_window_state().reset();
  install_halt_window();
  install_stop_window();
  install_station_wait_notice();
  install_critical_error_dialog();
  set_not_built_notice(not_built_notice);
}

int run_program(int argc, const char* const* argv, void (*main_procedure)()) {
  install_screen_handlers();
  StartupConfig config;
  config.main_procedure = main_procedure;
  config.hooks = screen_startup_hooks();
  return start(argc, argv, config);
}

}  // namespace vd
