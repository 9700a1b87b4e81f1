// Module VALDER07: REPORT_MENU, the choice of the three printed listings.
#include "app/catalogue.h"
#include "app/menu_procedure.h"
#include "app/menu_screens.h"
#include "app/procedures.h"

namespace vd::app {

void REPORT_MENU() {
  run_menu_procedure({report_menu_screen(), report_menu_choice(), "PRTMASK", "CLRPM", false, [](int choice) {
                        if (choice == 1) call("LASTN_RPT");
                        else if (choice == 2) call("YEAR_RPT");
                        else if (choice == 3) call("CC_RPT");
                      }});
}

}  // namespace vd::app
