// The menu procedure pattern the main, report and export menus share: two placeholder entries
// before the menu field, the paint procedure as idle procedure, Ctrl-Esc to leave at once,
// Ctrl-Enter to carry out the highlighted item, Esc through the placeholders.
#pragma once

#include <functional>

#include "runtime/core/place.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/screen_structure.h"

namespace vd::app {

struct MenuProcedure {
  const Screen& screen;
  Place choice;                // the menu field's variable: the highlighted item's text
  const char* paint;           // the idle procedure that paints the hot letters
  const char* remove;          // the procedure that removes them
  bool main_menu;              // leaves on EXIT_ANSWER "Y"; Esc at field 1 goes back to the menu
  std::function<void(int choice)> carry_out;
};

void run_menu_procedure(const MenuProcedure& menu);

// Ctrl-Enter in a screen: complete_screen() of the run-time (runtime/screen/accept.h).
using vd::complete_screen;

}  // namespace vd::app
