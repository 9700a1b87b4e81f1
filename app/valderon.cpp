// Module VALDERON: the main procedure and the global procedures.
#include "app/catalogue.h"
#include "app/procedures.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/screen_display.h"

namespace vd::app {

namespace {
uint8_t command_text[50];  // G_RUNPROC's parameter variable, static like every procedure variable
const Place kRunProcParameters[] = {Place::memory(Shape::string(50), command_text)};
}  // namespace

std::span<const Place> G_RUNPROC_PARAMETERS() { return kRunProcParameters; }
Value G_RUNPROC_COMMAND() { return read(kRunProcParameters[0]); }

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
