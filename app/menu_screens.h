// The screens of the three menus and of the exit window, declared as the tables that describe
// them. Each menu screen has two placeholder entries (fields 1 and 2) and the menu (field 3),
// whose variable holds the highlighted item's text and whose message shows on the status line.
#pragma once

#include "runtime/core/place.h"
#include "runtime/screen/screen_structure.h"

namespace vd::app {

const Screen& main_menu_screen();    // MAIN_MENU, help "MAIN"
const Screen& report_menu_screen();  // REPORT_MENU, help "REPORT_M"
const Screen& export_menu_screen();  // EXPORT_EM, help "EXPORT_M"
const Screen& leave_screen();        // LEAVE

// The menus' field variables: the text of the highlighted item.
Place main_menu_choice();
Place report_menu_choice();
Place export_menu_choice();

}  // namespace vd::app
