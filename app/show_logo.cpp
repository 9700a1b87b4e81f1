// Module SHOWLOGO: SHOW_LOGO, the program's logo KPZ.PCX at start, until a key or 500 seconds.
// The logo is looked for as the help file is: in the current directory, then beside the program.
#include "app/graphics_steps.h"
#include "app/procedures.h"
#include "platform/dos_names.h"
#include "runtime/screen/help_locate.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {

using namespace vd::scr;

int32_t wait_length, wait_deadline;

const Screen& show_logo_screen() {
  static const Screen screen = ScreenBuilder(window(25, 80).at(1, 1).colour(0x07)).build();
  return screen;
}

}  // namespace

std::string logo_path() {
  constexpr const char* kLogo = "KPZ.PCX";
  std::string found;
  if (platform::dos_resolve(kLogo, platform::NameUse::existing, found) == 0) return kLogo;
  if (auto installed = locate_beside_program(kLogo, running_program_directory())) return *installed;
  return kLogo;
}

void SHOW_LOGO() {
  open_screen(show_logo_screen());
  flush_keys();
  blank_area(1, 1, 25, 80);
  enter_graphics();
  CLRSCREEN();
  BOXFILL(0, 0, 1350, 1000, 11);
  const bool a = layout_a();
  PICREAD(125, a ? 350 : 200, logo_path());
  wait_hundredths(200, wait_length, wait_deadline);
  SAYSTRING(675, 15, a ? 15 : 0, "--Press Any Key To Continue--");
  wait_hundredths(50000, wait_length, wait_deadline);
  leave_graphics();
  flush_keys();
}

}  // namespace vd::app
