// Module VALDER01: MAIN_MENU, the program's home screen.
#include <string>

#include "app/catalogue.h"
#include "app/files.h"
#include "app/menu_procedure.h"
#include "app/menu_screens.h"
#include "app/procedures.h"
#include "runtime/files/file_statements.h"

namespace vd::app {

namespace {

// The scanner item: the command is the configured path directly followed by the program's name.
void run_scanner() {
  get(CONFIG2, 1);  // without such a record the buffer keeps what it held
  const std::string command = clip(CONFIG2.record.value(FIG_SCANNERPATH).bytes()) +
                              clip(CONFIG2.record.value(FIG_SCANNERNAME).bytes());
  call("G_RUNPROC", {Value::of_text(command)});
}

}  // namespace

void MAIN_MENU() {
  run_menu_procedure({main_menu_screen(), main_menu_choice(), "MAINMASK", "CLRMAIN", true, [](int choice) {
                        switch (choice) {
                          case 1: call("SETUP_TAB"); break;
                          case 2: call("EXPORT_EM"); break;
                          case 3: call("CARD_TABLE"); break;
                          case 4: call("REPORT_MENU"); break;
                          case 5: run_scanner(); break;
                          case 6: call("LEAVE"); break;
                          default: break;
                        }
                      }});
}

}  // namespace vd::app
