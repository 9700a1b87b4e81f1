// The program's entry point: runs the start-up and the main procedure, and turns the end of the
// program into the process's exit code.
#include "app/catalogue.h"
#include "runtime/core/errors.h"
#include "runtime/core/national.h"

int main() {
  try {
    vd::load_national_block();
    vd::app::call("VALDERON");
    return 0;
  } catch (const vd::ProgramEnd& end) {
    return end.exit_code;
  }
}
