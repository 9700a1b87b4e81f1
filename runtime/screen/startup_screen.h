// The program as the screen layer starts it: the halt window, the STOP window, the critical-error
// dialog and the notice for procedures not built yet are installed, the display is detected, the
// start-up settings are applied to the keyboard and video, and the exit routine shows a halt's
// window once more. run_program is what the program's entry point calls.
#pragma once

#include <string_view>

#include "runtime/core/startup.h"

namespace vd {

// The keyboard-and-video settings from the run settings (one direction, in one place): the blank
// delay (0 switches the blanker off), the error beep, the enhanced keyboard, NumLock control.
void apply_settings_to_video();

// The notice for a procedure that is not built yet: "<NAME> IS NOT AVAILABLE YET" on row 25
// until a key is typed; Ctrl-Esc ends the program, a break brings up the STOP prompt.
void not_built_notice(std::string_view name);

// The start-up hooks of the screen layer, and everything installed.
StartupHooks screen_startup_hooks();
void install_screen_handlers();

// Runs the program with its main procedure on the terminal; returns the exit code.
int run_program(int argc, const char* const* argv, void (*main_procedure)());

}  // namespace vd
