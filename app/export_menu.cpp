// Module VALDER11: EXPORT_EM, the choice of the export file.
#include "app/catalogue.h"
#include "app/menu_procedure.h"
#include "app/menu_screens.h"
#include "app/procedures.h"

namespace vd::app {

void EXPORT_EM() {
  run_menu_procedure({export_menu_screen(), export_menu_choice(), "EXMASK", "CLREX", false, [](int choice) {
                        if (choice == 1) call("CONVERT_DBF");
                        else if (choice == 2) call("CONVERT_ASC");
                      }});
}

}  // namespace vd::app
