#include "runtime/core/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/dos_file.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/halt_log.h"
#include "runtime/core/national.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/virtual_memory.h"

namespace vd {

namespace {

constexpr rlim_t kHandleTable = 255;
constexpr int kHangUpExit = 128 + 1;
constexpr int kNoTerminalExit = 255;

static_assert(kDosMajor >= 2, "the run-time needs DOS 2.00 or later");

[[noreturn]] void fail_startup(const char* message) {
  startup_state().failure_message = message;
  end_program(255);
}

void write_stdout(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The handle table's counterpart: at least 255 descriptors for the program's files.
void raise_descriptor_limit() {
  StartupState& s = startup_state();
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) fail_startup("\r\nUNABLE TO ALLOCATE FILE TABLE\r\n");
  s.saved_limit = lim;
  s.limit_saved = true;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < kHandleTable) {
    lim.rlim_cur = kHandleTable;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < kHandleTable) lim.rlim_max = kHandleTable;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      s.limit_saved = false;
      fail_startup("\r\nUNABLE TO ALLOCATE FILE TABLE\r\n");
    }
  }
}

void restore_descriptor_limit() {
  StartupState& s = startup_state();
  if (!s.limit_saved) return;
  s.limit_saved = false;
  if (setrlimit(RLIMIT_NOFILE, &s.saved_limit) != 0) write_stdout("\r\nUNABLE TO RESTORE FILE TABLE\r\n");
}

// Without a terminal nobody could see the screen or type a key: the program says so on standard
// error and ends before it touches a file.
constexpr const char kNeedsTerminal[] =
    "valderon: needs a terminal: standard input and standard output must both be a terminal "
    "(at least 80 x 25)\n";

[[noreturn]] void fail_without_terminal() {
  [[maybe_unused]] auto n = write(2, kNeedsTerminal, sizeof kNeedsTerminal - 1);
  end_program(kNoTerminalExit);
}

// The console the program runs on: the given one (tests choose the virtual console so), else the
// terminal, which both standard input and output must be.
void choose_console(const StartupConfig& config) {
  StartupState& s = startup_state();
  if (config.console) {
    platform::install_console(config.console);
    return;
  }
  if (!isatty(0) || !isatty(1)) fail_without_terminal();
  s.own_console = std::make_unique<platform::Terminal>(0, 1);
  s.interactive = true;
  platform::install_console(s.own_console.get());
}

void start_console() {
  StartupState& s = startup_state();
  if (!s.interactive) return;
  if (!static_cast<platform::Terminal&>(*s.own_console).start()) {
    s.interactive = false;
    fail_without_terminal();
  }
}

void restore_console() {
  StartupState& s = startup_state();
  if (s.interactive) static_cast<platform::Terminal&>(*s.own_console).restore();
}

template <typename Step>
void guarded(Step step) {
  try {
    step();
  } catch (...) {  // an end asked for while the program is already ending changes nothing
  }
}

}  // namespace

void StartupState::reset() {
  exit_routine_registered = false;
  exit_routine_done = false;
  interactive = false;
  limit_saved = false;
  saved_limit = {};
  failure_message.clear();
  hooks = {};
  if (own_console && &platform::console() == own_console.get()) platform::install_console(nullptr);
  own_console.reset();
}

StartupState& startup_state() {
  static StartupState state;
  return state;
}

std::string command_tail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& a : arguments) {
    if (!tail.empty()) tail += ' ';
    const bool whole = a.find(' ') != std::string::npos && a.find('"') == std::string::npos;
    tail += whole ? "\"" + a + "\"" : a;
  }
  return tail;
}

void run_exit_routine() {
  StartupState& s = startup_state();
  if (!s.exit_routine_registered || s.exit_routine_done) return;
  s.exit_routine_done = true;
  if (s.hooks.at_exit) guarded(s.hooks.at_exit);
  guarded([] { platform::console().flush(); });
  guarded(restore_console);
  guarded([] { virtual_memory().release(); });
  guarded(platform::dos_close_all);
  guarded(restore_descriptor_limit);
  platform::set_termination_handler(nullptr);
}

int start(int argc, const char* const* argv, const StartupConfig& config) {
  StartupState& s = startup_state();
  s.reset();
  error_state().reset();
  auto env = config.environment ? config.environment : [](const char* name) -> const char* { return std::getenv(name); };
  int code = 0;
  try {
    // The national-language block, then the exit routine: from here every end runs it.
    load_national_block();
    s.hooks = config.hooks;
    s.exit_routine_registered = true;
    // No parent program leaves a settings block on this host; the run has none.
    choose_console(config);
    if (s.hooks.detect_display) s.hooks.detect_display();
    // Ctrl-Break (Ctrl-C, SIGINT) only raises the break flag; SIGTERM and SIGHUP end the program
    // through the exit routine.
    platform::install_signal_handlers();
    platform::set_termination_handler([](int signo) { end_program(128 + signo); });
    raise_descriptor_limit();
    virtual_memory().set_up(env);
    start_console();
    // The command line.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const auto options = read_options(split_command_tail(command_tail(args)));
    if (!options) fail_startup("\r\nToo many arguments on the command line!\r\n");
    startup_options() = *options;
    // The run-time: settings from the options, then the layers above take them over.
    run_settings().reset();
    apply_options(startup_options(), run_settings(), env("NOLOCKS") != nullptr);
    if (s.hooks.initialise) s.hooks.initialise();
    if (config.main_procedure) config.main_procedure();
    end_program(0);
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  } catch (const platform::ScriptExhausted&) {
    code = kHangUpExit;  // a key was awaited where no keyboard is: the input has gone
  } catch (const std::exception& e) {
    run_exit_routine();
    std::fprintf(stderr, "%s\n", e.what());
    return 255;
  }
  run_exit_routine();
  if (!s.failure_message.empty()) write_stdout(s.failure_message);
  return code;
}

}  // namespace vd
