// The command processor: a command line run as DOS ran it through COMMAND.COM, here through the
// program the environment variable COMSPEC names when it is set, else /bin/sh, called as
// `processor -c line` with the program's standard input, output and error (its terminal) and
// environment. The program waits for the command to end; meanwhile Ctrl-C and Ctrl-\ typed at
// the terminal reach the command alone, as they reached the running program under DOS.
#pragma once

#include <string>
#include <string_view>

namespace vd::platform {

// The result word of a command: the command processor's exit status (the status of the last
// program it ran), kNoReturnCode when it ended without one (a signal ended it), kNotStarted when
// it could not be started.
inline constexpr int kNoReturnCode = -2, kNotStarted = -3;

// The line the command processor is given for a DOS command line. When the first word names an
// existing file through the DOS names' case-insensitive lookup (so "\USR\LOCAL\BIN\SCAN.SH" or
// "/USR/LOCAL/BIN/SCAN.SH" finds /usr/local/bin/scan.sh), that word becomes the file's real path,
// quoted for the shell so that blanks or shell characters in it stay part of the name; every
// other word passes as typed.
std::string command_processor_line(std::string_view command);

// Runs the line (as command_processor_line gives it) through `processor` (nullptr or empty:
// /bin/sh) and returns the result word.
int run_command_processor(const std::string& line, const char* processor);

// A program run by itself, without a command processor reading its name (the scanner): the file
// a name stands for. A name with a directory in it ("/" or "\") is looked up as the DOS names
// are, without regard to case; a name without one in the directories of PATH in turn (an empty
// entry is the current directory; without PATH, /usr/local/bin:/usr/bin:/bin), the first that
// has an executable file of that name winning. The look-ups leave no DOS error behind.
struct ProgramFile {
  enum class Found { file, nothing, not_a_file, not_executable };
  Found found = Found::nothing;
  std::string path;  // the file's host path, when found
};
ProgramFile find_program(std::string_view name);

// Runs the program file with no arguments, with the program's standard streams (its terminal) and
// environment, as run_command_processor runs the processor; the result word, or kNotStarted with
// the system's reason in `error` (an errno).
int run_program_file(const std::string& path, int& error);

}  // namespace vd::platform
