// Module VALDERON: the main procedure and the global procedures.
#include "app/catalogue.h"
#include "app/procedures.h"

namespace vd::app {

namespace {
uint8_t command_text[50];  // G_RUNPROC's parameter variable, static like every procedure variable
const Place kRunProcParameters[] = {Place::memory(Shape::string(50), command_text)};
}  // namespace

std::span<const Place> G_RUNPROC_PARAMETERS() { return kRunProcParameters; }
Value G_RUNPROC_COMMAND() { return read(kRunProcParameters[0]); }

// The main procedure: open the data files, show the logo, run the main menu; returning from here
// ends the program normally. The screen steps join as the screen engine is built.
void VALDERON() {
  call("G_OPENFILES");
  call("MAIN_MENU");
}

}  // namespace vd::app
