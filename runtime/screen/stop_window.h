// The STOP window: a framed window at row 10, column 16, 7 rows by 50 columns, titled
// "Program Stop  Version 2.1 Release 2107" on row 11, the reason (cut to 46 characters and
// trimmed) centred on row 13 and "Press Esc to quit program, Enter to continue" on row 15, both
// within the 46 columns from column 18. Esc, Ctrl-Esc and Ctrl-Q restore the screen and end the
// program with exit code 0; Enter and Ctrl-Enter restore it and return; other keys beep. A
// Ctrl-Break while the window is up ends the program at once with error 70 and exit code 0.
#pragma once

#include <string>
#include <string_view>

namespace vd {

inline constexpr int kStopRow = 10, kStopColumn = 16, kStopRows = 7, kStopColumns = 50;
inline constexpr int kStopTextColumn = 18, kStopTextWidth = 46;
inline constexpr std::string_view kStopQuestion = "Press Esc to quit program, Enter to continue";

// The reason as the window shows it: cut to 46 characters and trimmed at both ends.
std::string stop_window_reason(std::string_view text);

// The prompt for stop(): returns when the user chooses to continue.
void stop_window(std::string_view text);
// Makes stop() use the window.
void install_stop_window();

}  // namespace vd
