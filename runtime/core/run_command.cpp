#include "runtime/core/run_command.h"

#include <cstdlib>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/terminal.h"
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

int run(const Value& command) {
  const std::string line = run_command_line(command);
  platform::Console& console = platform::console();
  console.set_cursor(24, 0);  // row 25, column 1: where a DOS command's messages appeared
  if (hooks().close_files) hooks().close_files();

  // Nothing to run: the command processor would have done nothing, and asked for no code.
  int result = platform::kNoReturnCode;
  if (!line.empty()) {
    auto* terminal = dynamic_cast<platform::Terminal*>(&console);
    if (terminal) terminal->lend();  // the screen as the program has it, the cursor on row 25
    result = platform::run_command_processor(platform::command_processor_line(line), std::getenv("COMSPEC"));
    if (terminal) terminal->take_back();  // program mode again, every cell drawn again
  }

  if (startup_state().hooks.detect_display) startup_state().hooks.detect_display();
  apply_options();
  return result;
}

}  // namespace vd
