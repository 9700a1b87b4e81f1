/*
 * Asks the user whether to quit or go on, as the prompt that install_stop_window registers.
 * stop_window saves the cells beneath, draws its frame and texts, then loops on read_stop_key
 * until a key decides; either choice puts the screen back first. A break ends the program from
 * within read_stop_key, without that step.
 */
#include "runtime/screen/stop_window.h"

#include "platform/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/halt_log.h"
#include "runtime/core/stop.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/message_frame.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace {

constexpr int kUserAbortedByBreak = 70;
constexpr int kErrorBeepFrequency = 150, kErrorBeepDuration = 16;

// Waits for a key; a break that comes in meanwhile ends the program (error 70, exit code 0).
uint16_t read_stop_key() {
  for (;;) {
    if (take_break_flag()) {
      error_state().code = kUserAbortedByBreak;
      end_program(0);
    }
    if (platform::console().keys_queued() > 0) return read_key();
    wait_for_key(false);  // a break wakes it
  }
}

}  // namespace

std::string stop_window_reason(std::string_view text) {
  // The cut comes before the trim, so leading blanks use up width: 10 blanks and 40 letters leave
  // 36 letters.
  text = text.substr(0, kStopTextWidth);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

void stop_window(std::string_view text) {
  VideoState& v = video_state();
  const bool graphics = v.text_output_off;
  v.text_output_off = false;  // the prompt is always on the text screen
  // Drops a break that came before the window; read_stop_key would otherwise end the program at
  // once.
  take_break_flag();
  const uint8_t colour = run_settings().message_colour;
  auto beneath = save_region(kStopRow, kStopColumn, kStopRows, kStopColumns);
  auto put_back = [&] {
    // The cells go back before the flag does, because restore_region does nothing while text
    // output is off.
    if (beneath) restore_region(*beneath);
    v.text_output_off = graphics;
    platform::console().flush();
  };
  draw_message_frame(kStopRow, kStopColumn, kStopRows, kStopColumns, colour);
  write_centred("Program Stop  " + std::string(kRunTimeVersion), kStopRow + 1, kStopColumn, kStopColumns, colour);
  write_centred(stop_window_reason(text), kStopRow + 3, kStopTextColumn, kStopTextWidth, colour);
  write_centred(kStopQuestion, kStopRow + 5, kStopTextColumn, kStopTextWidth, colour);
  for (;;) {
    const uint16_t k = read_stop_key();
    if (k == key::kEsc || k == key::kCtrlEsc || k == key::ctrl('Q')) {
      put_back();
      end_program(0);
    }
    if (k == key::kEnter || k == key::kCtrlEnter) {
      put_back();
      return;
    }
    sound(kErrorBeepFrequency, kErrorBeepDuration);
  }
}

void install_stop_window() { set_stop_prompt([](std::string_view text) { stop_window(text); }); }

}  // namespace vd
