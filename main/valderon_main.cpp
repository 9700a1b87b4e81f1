// The program's entry point: the start-up, the main procedure VALDERON, and the end of the
// program turned into the process's exit code.
#include "app/catalogue.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/help_window.h"
#include "runtime/screen/startup_screen.h"

namespace {

void main_procedure() { vd::app::call("VALDERON"); }

// The files are closed as CLOSE closes them (holds given back, headers refreshed) before the
// exit routine closes whatever DOS handles remain.
void close_files() {
  try {
    vd::close_all_files();
  } catch (const vd::ProgramEnd&) {
    // A file that fails while closing at the end changes nothing about the end itself.
  }
}

}  // namespace

int main(int argc, char** argv) {
  vd::install_screen_handlers();
  vd::StartupConfig config;
  config.main_procedure = main_procedure;
  config.hooks = vd::screen_startup_hooks();
  // F1 reaches help from every key wait, the halt window's included.
  config.hooks.initialise = [screen = config.hooks.initialise] {
    if (screen) screen();
    vd::install_help_key();
  };
  config.hooks.at_exit = [screen = config.hooks.at_exit] {
    if (screen) screen();
    close_files();
  };
  return vd::start(argc, argv, config);
}
