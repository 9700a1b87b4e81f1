// The help window: F1 (or Alt-F1) while the engine waits for a key shows the help topic in effect
// beside the field in progress. The window saves the whole screen, shows the topic's cells and
// reads keys itself: with links the arrow keys move between them (to the nearest in that
// direction, rows weighted 80/25 against columns), Enter, PgDn and Ctrl-Enter follow the current
// link, PgUp and F1 go back to the topic shown before (F1 beeps when there is none); Esc, Ctrl-Esc,
// Ctrl-Q, Enter without links and other function keys close it; other keys beep. When no help
// can be shown, a one-line message window near the field says why until a key is typed.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/screen/help_file.h"

namespace vd {

// Shows `topic` for the area (row, column, width) of the field in progress; returns when the
// window is closed. The topic "RETURN" shows nothing.
void show_help(std::string_view topic, int row, int column, int width);
// The F1 entry point: the topic in effect beside the current area. False (and nothing shown)
// when the topic in effect is blank: the key then goes on like any other.
bool show_help();
// For a key path: F1 or Alt-F1 with a topic in effect shows help and returns true (consumed).
bool help_key(uint16_t code);
// Makes the key reader hand F1 and Alt-F1 to help_key (the halt window's topic counts while a
// halt waits for a key); a function-key hook installed before keeps the other keys.
void install_help_key();

// Where a help window of h x wd goes beside the area (r, c, w) when it has no fixed position.
struct HelpPosition {
  int row, column;
  friend bool operator==(const HelpPosition&, const HelpPosition&) = default;
};
HelpPosition place_help_window(int r, int c, int w, int h, int wd);
// The position of a topic's window: its own when fixed (moved in so that it fits), else beside.
HelpPosition help_window_position(const HelpTopic& topic, int r, int c, int w);

// The three messages, shown in the message window near the area (r, c, w).
enum class HelpMessage { NoHelp, FileNotFound, NoTopic };
void show_help_message(HelpMessage message, int r, int c, int w);

}  // namespace vd
