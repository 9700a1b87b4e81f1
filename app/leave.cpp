// Module VALDER04: LEAVE, the exit window. The answer typed stays in EXIT_ANSWER, which the main
// menu tests; Esc or Ctrl-Esc leave it as it was.
#include "app/catalogue.h"
#include "app/form_loop.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "app/menu_screens.h"
#include "app/procedures.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

void LEAVE() {
  open_screen(leave_screen());
  idle_procedure([] { call("TIMER"); }, 0);
  set_cursor();
  display_fields();
  form_loop({.field_done = [](uint16_t) {
    if (field() != 3) return false;
    assign(ACTION(), Value::of_long(ACTION_NONE));
    return true;
  }});
  idle_procedure();
}

}  // namespace vd::app
