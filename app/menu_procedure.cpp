/*
 * Repeats one accept of the menu screen per pass and acts on the key and field that ended it,
 * until Esc backs out of a submenu, Ctrl-Esc is pressed or the main menu finds the exit answer Y.
 */
#include "app/menu_procedure.h"

#include "app/catalogue.h"
#include "app/globals.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

void run_menu_procedure(const MenuProcedure& m) {
  open_screen(m.screen);
  set_cursor();
  assign(m.choice, Value::of_text(""));  // blank: the first item is highlighted
  for (;;) {
    // Tested before each wait, so a Y given while carry_out ran ends the menu without another key.
    if (m.main_menu && clip(read(global(EXIT_ANSWER)).bytes()) == "Y") return;
    idle_procedure([paint = m.paint] { call(paint); }, 0);
    alert_key();
    alert_key(key::kCtrlEsc);
    alert_key(key::kCtrlEnter);
    accept();
    // Both undo steps come before the key is examined, so carry_out runs without this menu's paint
    // procedure.
    call(m.remove);
    idle_procedure();
    const uint16_t key = keycode();
    if (key == key::kCtrlEsc) return;
    if (key == key::kCtrlEnter) {
      complete_screen();  // the menu then completes at once with its highlighted item
      continue;
    }
    switch (field()) {
      case 1:
        if (key == key::kEsc) {
          if (!m.main_menu) return;
          select_field(3);
        }
        break;
      case 2:
        select_field(key == key::kEsc ? 1 : 3);
        break;
      case 3:
        m.carry_out(choice());
        break;
      default:
        break;
    }
  }
}

}  // namespace vd::app
