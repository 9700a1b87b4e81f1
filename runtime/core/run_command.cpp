#include "runtime/core/run_command.h"

#include <cstdlib>
#include <functional>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/terminal.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup.h"
#include "runtime/core/startup_options.h"

namespace vd {

namespace {

RunHooks& hooks() {
  static RunHooks h;
  return h;
}

bool blank(char c) { return c == ' '; }

}  // namespace

void set_run_hooks(RunHooks h) { hooks() = std::move(h); }

std::string run_command_line(const Value& command) {
  std::string text = to_text(command).substr(0, kMaxRunText);
  // The leading blanks go to the end, and the blanks at the end are dropped.
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  text.erase(0, first);
  while (!text.empty() && blank(text.back())) text.pop_back();
  return text.substr(0, kMaxCommandLine);
}

namespace {

// What RUN does around what it runs: the cursor on row 25, column 1 (where a DOS command's
// messages appeared), every file closed, the terminal lent while `body` runs (when it is given),
// then the display found and the start-up settings applied again.
void around_a_command(const std::function<void()>& body) {
  platform::Console& console = platform::console();
  console.set_cursor(24, 0);
  if (hooks().close_files) hooks().close_files();
  if (body) {
    auto* terminal = dynamic_cast<platform::Terminal*>(&console);
    if (terminal) terminal->lend();  // the screen as the program has it, the cursor on row 25
    body();
    if (terminal) terminal->take_back();  // program mode again, every cell drawn again
  }
  if (startup_state().hooks.detect_display) startup_state().hooks.detect_display();
  apply_options();
}

}  // namespace

int run(const Value& command) {
  const std::string line = run_command_line(command);
  // Nothing to run: the command processor would have done nothing, and asked for no code.
  int result = platform::kNoReturnCode;
  around_a_command(line.empty() ? std::function<void()>() : [&] {
    result = platform::run_command_processor(platform::command_processor_line(line), std::getenv("COMSPEC"));
  });
  return result;
}

ProgramRun run_program(const Value& program) {
  ProgramRun r;
  r.name = run_command_line(program);
  const platform::ProgramFile file = platform::find_program(r.name);
  using Found = platform::ProgramFile::Found;
  switch (file.found) {
    case Found::nothing: r.reason = "NOT FOUND"; break;
    case Found::not_a_file: r.reason = "NOT A FILE"; break;
    case Found::not_executable: r.reason = "NOT EXECUTABLE"; break;
    case Found::file: break;
  }
  int refused = 0;
  around_a_command(!r.reason.empty() ? std::function<void()>() : [&] {
    r.result = platform::run_program_file(file.path, refused);
  });
  r.started = r.reason.empty() && r.result != platform::kNotStarted;
  if (r.reason.empty() && !r.started) r.reason = error_text(platform::dos_error_from_errno(refused).error);
  return r;
}

}  // namespace vd
