// RUN: a DOS command line run while the program waits. The text is trimmed and cut to 122
// characters, the cursor goes to row 25, column 1, every file the program has open is closed
// (the procedure opens its data files again afterwards), and the command is run through the
// command processor (platform/command.h: $COMSPEC when set, else /bin/sh -c). On a terminal the
// command gets it as an ordinary terminal (the program's modes left: cooked input, the cursor
// shown, no keyboard reports) that still shows the program's screen as it stands, with the
// cursor on row 25, column 1, so that the command writes from the bottom line as on DOS and the
// user's own screen (the terminal's main screen, with the shell's lines) is left as it was; the
// program takes the terminal back afterwards and draws its cells again, so an interactive
// command can be used in between. The start-up settings
// are applied again at the end. Nothing is reported: the result word is returned for whoever
// wants it, and the run-time's error code is left alone.
#pragma once

#include <functional>
#include <string>

#include "runtime/core/value.h"

namespace vd {

inline constexpr size_t kMaxRunText = 255, kMaxCommandLine = 122;

// The command line RUN gives for a value: its text (at most 255 characters) with leading and
// trailing blanks removed, cut to 122 characters.
std::string run_command_line(const Value& command);

// What the layers above RUN do for it: closing every file the program has open (the file
// engine's closing of all files).
struct RunHooks {
  std::function<void()> close_files;
};
void set_run_hooks(RunHooks hooks);

// The RUN statement; returns the result word of platform/command.h.
int run(const Value& command);

// The one program a value names, run by its file with no command processor reading the text (so
// that no blank, quote, semicolon or other word of it means anything but part of the name), as
// the scanner is run: the text trimmed as RUN trims it, its file found (platform::find_program:
// a name with a directory through the DOS names, one without along PATH), and then, as for RUN,
// the cursor on row 25, column 1, every file closed, the terminal lent, the program run with no
// arguments, the terminal taken back and the start-up settings applied again. The files are
// closed whether or not the program could be started.
struct ProgramRun {
  bool started = false;
  std::string name;    // the program's name as given, trimmed
  std::string reason;  // why it did not start: "NOT FOUND", "NOT A FILE", "NOT EXECUTABLE", or
                       // the DOS text of the system's refusal
  int result = 0;      // the result word, when it started
};
ProgramRun run_program(const Value& program);

}  // namespace vd
