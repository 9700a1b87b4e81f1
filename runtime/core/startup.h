// Start-up and exit. start() runs the start-up in its fixed order, calls the application's main
// procedure and ends with exit code 0 when it returns; every end of the program (a normal end, a
// halt, STOP, Abort in the critical-error dialog, SIGTERM or SIGHUP) comes back through it as a
// ProgramEnd, and the exit routine then puts the machine back exactly once: the screen layer's
// last words (the halt window shown again), the terminal restored, the virtual-memory swap files
// removed, every DOS handle closed, the descriptor limit put back.
//
// Without a console given, standard input and output must be a terminal: else the program writes
// "valderon: needs a terminal: ..." on standard error and ends with 255 before it opens a file.
// The start-up failures write their message on standard output (after the terminal is restored)
// and end with 255: "\r\nToo many arguments on the command line!\r\n" for a 19th argument and
// "\r\nUNABLE TO ALLOCATE FILE TABLE\r\n" when the descriptor limit cannot be raised to 255.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include "platform/console.h"

namespace vd {

// What the layers above add to the start-up and the exit routine.
struct StartupHooks {
  std::function<void()> detect_display;  // the display detection, once a console is chosen
  std::function<void()> initialise;      // after apply_options: the screen state and its settings
  std::function<void()> at_exit;         // first step of the exit routine, while the screen is up
};

struct StartupConfig {
  void (*main_procedure)() = nullptr;
  StartupHooks hooks;
  // Tests: the console to run on instead of the terminal, and the environment to read.
  platform::Console* console = nullptr;
  std::function<const char*(const char*)> environment;
};

// The command tail DOS would have passed: the arguments joined by blanks, one that holds a blank
// kept whole between double quotes.
std::string command_tail(const std::vector<std::string>& arguments);

// Runs the program; returns its exit code.
int start(int argc, const char* const* argv, const StartupConfig& config);

// The start-up's own state for the whole run.
struct StartupState {
  bool exit_routine_registered = false;
  bool exit_routine_done = false;
  bool interactive = false;          // the console is a real terminal
  bool limit_saved = false;
  rlimit saved_limit{};
  std::string failure_message;       // a start-up failure, written once the terminal is back
  std::unique_ptr<platform::Console> own_console;
  StartupHooks hooks;
  void reset();
};
StartupState& startup_state();

// The exit routine; it runs once per start (later calls do nothing).
void run_exit_routine();

}  // namespace vd
