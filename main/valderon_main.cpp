// The program's entry point: --help and --version answered at once; else the start-up, the main
// procedure VALDERON, and the end of the program turned into the process's exit code.
#include <cstdio>
#include <string_view>

#include "app/catalogue.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/open_files_log.h"
#include "runtime/screen/help_window.h"
#include "runtime/screen/startup_screen.h"

namespace {

constexpr const char kUsage[] =
    "Usage: valderon [OPTION=VALUE | /LETTERS ...]\n"
    "       valderon --help | --version\n"
    "VALDERONS, a baseball card database, on a terminal of at least 80 x 25. Its data files\n"
    "(CARDS2.*, CONFIG2.*) are those of the current directory; the first start creates them.\n"
    "\n"
    "Start-up options (either case; /SM gives several letters at once):\n"
    "  V=n   blank the screen after n minutes without a key (/V never; default 10)\n"
    "  B=N   no error beep\n"
    "  S=N   the halt window does not pause after every 8 lines (/S too)\n"
    "  M=Y   mathematical errors halt the program\n"
    "  C=Y   no STOP prompt (Ctrl-C is ignored, a failure to open the files halts)\n"
    "  L=N   no NumLock control\n"
    "More than 18 arguments end the program with exit code 255.\n"
    "\n"
    "Settings from the environment:\n"
    "  VALDERON_PRINTER   where listings go: a file (appended) or |command; else VALDERON.PRN\n"
    "  VALDERON_CHARSET   UTF-8: CARDS.TXT and the listings in UTF-8 (else code page 437)\n"
    "  VALDERON_GRAPHICS  pictures as kitty, sixel, iterm, symbols or sextants (else asked)\n"
    "  VALDERON_MOUSE     0: the mouse is left to the terminal\n"
    "  COLORTERM          truecolor or 24bit: 24-bit colours\n"
    "  NO_COLOR           monochrome (so is TERM=dumb)\n"
    "  CLAVM0..CLAVM4     virtual memory: path,size-in-KB[,kind] (MEMORY,64 is an allowance)\n"
    "  NOLOCKS            NumLock control off\n"
    "  OPTIONS.CTL        a national-language block, read from the current directory or PATH\n"
    "Help (F1) comes from VALDERON.HLP in the current directory, along PATH, beside the program\n"
    "or in share/valderon next to its bin directory (where cmake --install puts it).\n"
    "\n"
    "Exit codes: 0 a normal end, 255 a halt (see ROZOZEV.DMP) or a start-up failure,\n"
    "128 + the signal after SIGTERM or SIGHUP.\n";

constexpr const char kVersion[] = "valderon (VALDERONS, A Baseball Card Database) 2.01\n";

// --help, -h and --version, as Linux programs take them; nothing a DOS user passes has this form.
const char* informative_answer(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return kUsage;
    if (a == "--version") return kVersion;
  }
  return nullptr;
}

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
  if (const char* answer = informative_answer(argc, argv)) {
    std::fputs(answer, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  vd::install_screen_handlers();
  vd::StartupConfig config;
  config.main_procedure = main_procedure;
  config.hooks = vd::screen_startup_hooks();
  // F1 reaches help from every key wait, the halt window's included; a halt's dump lists the
  // open files.
  config.hooks.initialise = [screen = config.hooks.initialise] {
    if (screen) screen();
    vd::install_help_key();
    vd::install_open_files_log();
  };
  config.hooks.at_exit = [screen = config.hooks.at_exit] {
    if (screen) screen();
    close_files();
  };
  return vd::start(argc, argv, config);
}
