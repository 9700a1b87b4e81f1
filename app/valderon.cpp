// Module VALDERON: the main procedure and the global procedures.
#include "app/catalogue.h"
#include "app/procedures.h"
#include "runtime/core/run_command.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {
uint8_t command_text[50];  // G_RUNPROC's parameter variable, static like every procedure variable
const Place kRunProcParameters[] = {Place::memory(Shape::string(50), command_text)};

// RUN closes every file the program has open, as the file engine closes them all, before the
// command runs; wired here, with the procedure that runs commands, for every caller of RUN.
const bool kRunClosesTheFiles = (set_run_hooks({[] { close_all_files(); }}), true);
}  // namespace

std::span<const Place> G_RUNPROC_PARAMETERS() { return kRunProcParameters; }
Value G_RUNPROC_COMMAND() { return read(kRunProcParameters[0]); }

// G_RUNPROC's screen: a window over the whole screen in light grey on black, placed by the window
// placement (no position of its own), saving what lies beneath.
const Screen& run_proc_screen() {
  static const Screen screen = scr::ScreenBuilder(scr::window(25, 80).colour(0x07)).build();
  return screen;
}

// Runs the outside program with the screen saved, then opens the data files again, which the
// program found closed. The program is the one file its text names, run by itself: no command
// processor reads the text, so whoever can write the configuration chooses a program, never a
// command line (a name like "true;touch x" is looked for as a file of that name). A program that
// cannot be run is told at the STOP prompt once the screen is back; an empty name (nothing
// configured) runs nothing and says nothing, as an empty command does.
void G_RUNPROC() {
  open_screen(run_proc_screen());
  set_cursor(25, 1);
  const ProgramRun ran = run_program(G_RUNPROC_COMMAND());
  call("G_OPENFILES");
  close_screen(run_proc_screen());
  if (!ran.started && !ran.name.empty()) {
    const std::string before = "Cannot run ", after = ": " + ran.reason;
    stop(before + shortened_name(ran.name, kWholeReasonWidth - before.size() - after.size()) + after);
  }
}

// The main procedure: a blank screen in light grey on black, the help file named, the data files
// opened, the logo, then the main menu; returning from here ends the program normally.
void VALDERON() {
  set_hue(7, 0);
  blank_area(1, 1, 25, 80);
  set_help("VALDERON.HLP");
  call("G_OPENFILES");
  set_hue();  // screens show their own colours again
  call("SHOW_LOGO");
  call("MAIN_MENU");
}

}  // namespace vd::app
