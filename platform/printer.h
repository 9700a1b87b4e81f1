// The printer: what DOS's standard printer handle 4 reached. The environment variable
// VALDERON_PRINTER names the sink:
//   "|command"  the command runs through /bin/sh -c with the job's bytes on its standard input
//               (its own output goes to /dev/null, so it cannot disturb the screen);
//   a path      the file, created when missing, each job appended to it whole or not at all
//               (platform/staged_append.h: a job that fails leaves the file as it was);
//   unset/empty the spool file VALDERON.PRN in the current directory, appended the same way.
// Bytes pass unchanged. A job opens at its first write (the sink is read from the environment
// then) and ends with printer_end_job: a file is closed, a command's input is closed and the
// command waited for, so the job is complete when the call returns.
//
// Calls return 0 or a DOS error number, recorded as the last DOS error. A command that stops
// reading (it exited early) or ends unsuccessfully gives 5 with extended error 29 (write fault);
// its broken pipe never raises SIGPIPE. After a failed write the job stays open and refuses
// further writes with the same error until printer_end_job.
#pragma once

#include <cstddef>
#include <string>

namespace vd::platform {

inline constexpr int kPrinterHandle = 4;
inline constexpr const char* kPrinterVariable = "VALDERON_PRINTER";
inline constexpr const char* kSpoolFile = "VALDERON.PRN";
inline constexpr int kWriteFault = 29;  // the DOS 3 extended error of a printer that fails

struct PrinterSink {
  enum class Kind : unsigned char { File, Command };
  Kind kind = Kind::File;
  std::string target;  // the file's path, or the command text without its "|"
  bool operator==(const PrinterSink&) const = default;
};

// The sink a value of VALDERON_PRINTER names (nullptr: the variable is not set).
PrinterSink printer_sink(const char* value);
// The sink the environment names now.
PrinterSink printer_sink();

// Writes count bytes to the printer, opening a job first when none is open; done tells how many
// bytes the sink took.
int printer_write(const void* bytes, size_t count, size_t& done);
// Ends the open job (nothing to do without one).
int printer_end_job();
bool printer_job_open();

// How the command of the job ended last ended, told by the shell's exit status: all well (or the
// sink was a file), its command not found (127) or not runnable (126), another failing status,
// a signal, or a success that had stopped reading before the job's end. `name` is the command's
// first word when the line is one plain command (no quote, pipe, separator, redirection or
// expansion in it), else empty.
struct PrinterCommandEnd {
  enum class Kind : unsigned char { ok, not_found, cannot_run, status, signal, stopped_reading };
  Kind kind = Kind::ok;
  int number = 0;  // the exit status or the signal
  std::string name;
};
const PrinterCommandEnd& printer_command_end();

// Tests: ends an open job without reporting anything.
void printer_reset();

}  // namespace vd::platform
