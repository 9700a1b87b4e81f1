// The halt window: how a fatal error ends the program. halt_window(where, number) shows the halt
// message in a framed window (row 8, column 10, 12 rows by 63 columns, "Program Halt" on row 9),
// its lines written one at a time on row 17 of the message area (rows 10 to 17, columns 12 to
// 70), which then scrolls up a line; after every 8th line "Press any key to continue" waits on
// row 18 unless the start-up option S turned the pauses off. It then appends the message and the
// machine section to ROZOZEV.DMP, sets the error to 72 and ends the program with 255. At exit the
// window is shown once more with the prompt, a key is awaited and the screen beneath comes back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/video.h"

namespace vd {

inline constexpr int kHaltRow = 8, kHaltColumn = 10, kHaltRows = 12, kHaltColumns = 63;
inline constexpr int kHaltAreaTop = 10, kHaltAreaBottom = 17, kHaltAreaLeft = 12, kHaltAreaRight = 70;
inline constexpr int kHaltLineWidth = kHaltAreaRight - kHaltAreaLeft + 1;  // 59
inline constexpr std::string_view kPressAnyKey = "Press any key to continue";

struct HaltWindowState {
  bool halting = false;               // a halt is under way: a second one cannot open a window
  bool shown = false;                 // the message was shown: the exit shows it once more
  bool redisplayed = false;
  std::string help_topic;             // current while the window waits for a key
  std::optional<SaveBlock> beneath;   // what the window covers
  std::optional<SaveBlock> window;    // the window with its message, for the redisplay
  void reset();
};
HaltWindowState& halt_window_state();

// The message's lines as the window shows them: broken at each line feed (carriage returns
// skipped) and after 59 characters.
std::vector<std::string> halt_lines(std::string_view message);

// The halt handler; never returns.
[[noreturn]] void halt_window(std::string_view where, int number);
// Makes halt() use the window.
void install_halt_window();
// The exit routine's step: the window once more, a key, the screen restored (at most once).
void halt_window_at_exit();

}  // namespace vd
