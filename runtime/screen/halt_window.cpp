#include "runtime/screen/halt_window.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "runtime/core/errors.h"
#include "runtime/core/halt_log.h"
#include "runtime/core/startup.h"
#include "runtime/core/startup_options.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/message_frame.h"
#include "runtime/screen/video_state.h"

namespace vd {

namespace {

constexpr int kLinesPerPause = 8;
constexpr int kPromptRow = 18;

uint8_t colour() { return run_settings().message_colour; }

// Centres the prompt in 64 columns starting at column 10: its 25 characters give (64 - 25) / 2 +
// 10 = 29.
int prompt_column() { return (64 - static_cast<int>(kPressAnyKey.size())) / 2 + 10; }

void show_prompt() { write_text(kPressAnyKey, kPromptRow, prompt_column(), colour()); }
void remove_prompt() { clear_window(colour(), kPromptRow, kHaltColumn + 1, kPromptRow, kHaltColumn + kHaltColumns - 2); }

// The message area moves up one line; its bottom line is left blank.
void scroll_area() {
  // Works from the top down, so each row is read before the next step overwrites it. Characters
  // and attributes are interleaved as pairs, and a short read is filled with blanks.
  for (int row = kHaltAreaTop; row < kHaltAreaBottom; ++row) {
    std::vector<uint8_t> pairs;
    const std::string chars = read_characters(row + 1, kHaltAreaLeft, kHaltLineWidth);
    for (int i = 0; i < kHaltLineWidth; ++i) {
      pairs.push_back(static_cast<uint8_t>(i < static_cast<int>(chars.size()) ? chars[static_cast<size_t>(i)] : ' '));
      pairs.push_back(read_attribute(row + 1, kHaltAreaLeft + i));
    }
    write_cells(pairs, row, kHaltAreaLeft, kHaltLineWidth, 0, write_mode::kPairs);
  }
  clear_window(colour(), kHaltAreaBottom, kHaltAreaLeft, kHaltAreaBottom, kHaltAreaRight);
}

void show_message(const std::string& message) {
  draw_message_frame(kHaltRow, kHaltColumn, kHaltRows, kHaltColumns, colour());
  write_centred("Program Halt", kHaltRow + 1, kHaltColumn, kHaltColumns, colour());
  int count = 0;
  for (const std::string& line : halt_lines(message)) {
    write_text(line, kHaltAreaBottom, kHaltAreaLeft, colour());
    scroll_area();
    if (++count % kLinesPerPause != 0) continue;
    show_prompt();
    if (run_settings().halt_pauses) read_key();
    remove_prompt();
  }
  platform::console().flush();
}

}  // namespace

void HaltWindowState::reset() {
  halting = shown = redisplayed = false;
  help_topic.clear();
  beneath.reset();
  window.reset();
}

HaltWindowState& halt_window_state() {
  static HaltWindowState state;
  return state;
}

std::vector<std::string> halt_lines(std::string_view message) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;  // a line has begun (it may be empty: two line feeds in a row)
  for (char c : message) {
    if (c == '\r') continue;
    // The lines are copied, not moved: a halt's few short lines cost nothing either way, and
    // the optimiser then sees no string moved out of and written again.
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
      continue;
    }
    if (static_cast<int>(line.size()) == kHaltLineWidth) {
      lines.push_back(line);
      line.clear();
    }
    line.push_back(c);
    pending = true;
  }
  if (pending) lines.push_back(std::move(line));
  return lines;
}

void halt_window(std::string_view where, int number) {
  HaltWindowState& s = halt_window_state();
  if (s.halting) {  // a halt inside the halt: no second window
    error_state().code = err::kRunTimeHalt;
    end_program(255);
  }
  s.halting = true;
  video_state().text_output_off = false;  // back to the text screen
  if (!video_state().screen_on) unblank_screen();
  const std::string message = halt_message(where, number, error_state().last_dos_error,
                                           platform::dos_error_state().extended_error, platform::local_time());
  s.help_topic = halt_help_topic(number);
  if (!startup_state().interactive && startup_state().own_console)  // nobody sees this screen
    std::fputs(message.c_str(), stderr);
  try {
    // Must come before the frame is drawn; the second save below must follow the last line, since
    // it is what the exit displays.
    s.beneath = save_region(kHaltRow, kHaltColumn, kHaltRows, kHaltColumns);
    show_message(message);
    s.window = save_region(kHaltRow, kHaltColumn, kHaltRows, kHaltColumns);
    s.shown = true;
  } catch (const ProgramEnd&) {  // ended while a pause waited: the log still gets the message
    append_to_log(message);
    error_state().code = err::kRunTimeHalt;
    throw;
  }
  append_to_log(message);
  error_state().code = err::kRunTimeHalt;
  end_program(255);
}

void install_halt_window() { set_halt_handler([](std::string_view where, int number) { halt_window(where, number); }); }

void halt_window_at_exit() {
  HaltWindowState& s = halt_window_state();
  if (!s.shown || s.redisplayed) return;
  // Set before waiting for the key, so a further call during the wait returns at once.
  s.redisplayed = true;
  if (s.window) restore_region(*s.window);
  show_prompt();
  read_key();
  if (s.beneath) restore_region(*s.beneath);
  platform::console().flush();
}

}  // namespace vd
