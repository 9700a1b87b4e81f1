/*
 * Keeps the current error and turns a fatal one into an exception that unwinds to the program's
 * end. Statements post through error_state(), which yields the program's one state or, on a thread
 * where a CatchHalts lives, the state inside its CaughtHalt. halt() makes the same choice: such a
 * thread records the error and throws HaltCaught, while elsewhere the installed handler runs and
 * end_program() throws ProgramEnd. A recorded halt is replayed later on another thread through
 * CaughtHalt::rethrow().
 */
#include "runtime/core/errors.h"

#include <cstdio>

#include "platform/dos_error.h"

namespace vd {

namespace {

// The position of a text is its error number, so an entry inserted in the middle would shift the
// meaning of every later one. The bound 72 in error_table_text must match the size.
const char* const kTexts[73] = {
    "",
    "INVALID FUNCTION NUMBER",
    "FILE NOT FOUND",
    "PATH NOT FOUND",
    "TOO MANY OPEN FILES",
    "ACCESS DENIED",
    "INVALID HANDLE",
    "MEMORY CORRUPTED",
    "INSUFFICIENT MEMORY",
    "INVALID MEMORY BLOCK ADDRESS",
    "INVALID ENVIRONMENT",
    "INVALID FORMAT",
    "INVALID ACCESS CODE",
    "INVALID DATA",
    "UNKNOWN DOS ERROR",
    "INVALID DRIVE",
    "CAN'T DELETE CURRENT DIRECTORY",
    "NOT SAME DEVICE",
    "NO MORE FILES",
    "MODULE NOT FOUND",
    "PROCEDURE OR FUNCTION NOT FOUND",
    "SUBSCRIPT OUT OF RANGE",
    "INCORRECT NUMBER OF PARAMETERS",
    "DEFINED AS FUNCTION IN BINARY MODULE",
    "DEFINED AS PROCEDURE IN BINARY MODULE",
    "EXTERNAL PARAMETER NOT PASSED",
    "FLOATING POINT EXCEPTION ERROR",
    "DATA FILE DOES NOT MATCH PROGRAM",
    "",
    "RETURN LOCATION WOULD BE OVERLAID",
    "ENTRY NOT FOUND",
    "ENTRY NOT AVAILABLE",
    "FILE IS ALREADY LOCKED",
    "RECORD NOT AVAILABLE",
    "END OF FILE",
    "RECORD NOT FOUND",
    "INVALID DATA FILE",
    "FILE NOT OPEN",
    "INVALID KEY FILE",
    "TOO MANY KEYS",
    "CREATES DUPLICATE KEY",
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",
    "INVALID KEY DECLARATION",
    "RECORD IS ALREADY HELD",
    "INVALID ROZOZEV PROGRAM",
    "INVALID FILENAME",
    "KEY FILE MUST BE REBUILT",
    "INVALID RECORD DECLARATION",
    ".SYM FILE NOT FOUND",
    "UNABLE TO LOG TRANSACTION",
    "MISSING RETURN",
    "FILE ALREADY OPEN",
    " HAS COMPILE ERRORS",
    "INVALID ROZOZEV FILE",
    "NO CREATE ATTRIBUTE",
    "FILE MUST BE SHARED",
    "KEY AND FILE MISMATCH",
    "EXTERNAL PARAMETER TYPE MISMATCH",
    "NO OPEN SCREEN",
    "LOGOUT ALREADY ACTIVE",
    "INVALID MEMO FILE",
    "EXTERNAL PARAMETER EXPECTED",
    "ASK/ACCEPT IN IDLE PROCEDURE",
    "EXCLUSIVE ACCESS REQUIRED",
    "SHARING VIOLATION",
    "UNABLE TO ROLLBACK TRANSACTION",
    "INVALID FILE EXTENSION",
    "FILE OPENED READ-ONLY",
    "VIRTUAL MEMORY ERROR",
    "NORMAL END OF PROGRAM",
    "USER ABORTED BY CONTROL BREAK",
    "CRITICAL ERROR ABORT",
    "RUN TIME HALT",
};

// Number 999 lies outside the table, so its text is taken from the state before the table's result
// counts.
void default_halt(std::string_view where, int number) {
  const char* text = error_table_text(number);
  std::string shown = number == err::kSupplied ? error_state().supplied_text
                      : text                   ? std::string(text)
                                               : std::string("** INTERNAL ERROR **");
  // A string_view need not end in a zero byte, so its length goes along as the precision.
  std::fprintf(stderr, "Program Halt\n%.*s\nERROR CODE:%d %s\n", static_cast<int>(where.size()), where.data(),
               number, shown.c_str());
  // The code becomes 72 only after the message has shown the number that caused the halt.
  error_state().code = err::kRunTimeHalt;
  end_program(255);
}

HaltHandler& halt_handler() {
  // Built on first use, so a handler can be installed even during static initialisation elsewhere.
  static HaltHandler handler = default_halt;
  return handler;
}

}  // namespace

namespace {
thread_local CaughtHalt* caught = nullptr;  // set on a thread of the engine's own by CatchHalts

ErrorState& program_state() {
  static ErrorState state;
  return state;
}
// The program's error state once asked for: every statement asks, and the pointer spares it
// the test of the static's guard each time.
ErrorState* program = nullptr;
}  // namespace

ErrorState& error_state() {
  if (caught) return caught->state;
  if (!program) [[unlikely]]
    program = &program_state();
  return *program;
}

const CaughtHalt* halts_caught() { return caught; }

// The previous target is remembered, so nested guards work as long as they end in reverse order.
CatchHalts::CatchHalts(CaughtHalt& into) : outer_(caught) { caught = &into; }
CatchHalts::~CatchHalts() { caught = outer_; }

void CaughtHalt::rethrow() const {
  // Posting goes through error_state(), so this must run where no CatchHalts lives; otherwise the
  // halt would only be recorded again.
  post_error(number);
  // Zero means the thread had no DOS failure, and the program's own last DOS error then stays as
  // it was.
  if (state.last_dos_error) {
    // The thread's DOS failure becomes the program's, for the halt's DOS line.
    error_state().last_dos_error = state.last_dos_error;
    error_state().last_dos_extended = state.last_dos_extended;
    platform::dos_fail(platform::DosError{state.last_dos_error, state.last_dos_extended});
  }
  halt(where, number);
}

int error_code() { return error_state().code; }

const char* error_table_text(int number) {
  if (number < 0 || number > 72) return nullptr;
  return kTexts[number];
}

std::string error_text(int number) {
  if (const char* t = error_table_text(number)) return t;
  if (number == err::kSupplied) return error_state().supplied_text;
  return "UNKNOWN ERROR";
}

std::string error_text() { return error_text(error_code()); }

// Number 5 alone does not prove a full disk: the last DOS failure must also be 5 with extended
// error 39.
bool disk_was_full(int number) {
  const ErrorState& e = error_state();
  return number == err::kAccessDenied && e.last_dos_error == platform::dos_err::kAccessDenied &&
         e.last_dos_extended == platform::dos_err::kDiskFull;
}

std::string failure_text(int number) { return disk_was_full(number) ? kDiskFullText : error_text(number); }

// Only the number is reset; the supplied text and the last DOS error stay.
void clear_error() { error_state().code = 0; }
void post_error(int number) { error_state().code = number; }
void post_error(int number, std::string_view supplied_text) {
  error_state().code = number;
  error_state().supplied_text = std::string(supplied_text);
}

// An empty handler brings back default_halt, so halt() never calls an empty function.
void set_halt_handler(HaltHandler handler) { halt_handler() = handler ? std::move(handler) : default_halt; }

void halt(std::string_view where, int number) {
  // Tested before the handler, which therefore never runs on a catching thread. The context is
  // copied because the view's characters may be gone once the stack unwinds.
  if (caught) {
    caught->where = std::string(where);
    caught->number = number;
    caught->halted = true;
    throw HaltCaught{};
  }
  halt_handler()(where, number);
  // A handler that came back has not ended the program; end it here so halt never returns.
  end_program(255);
}

// Throwing lets destructors run on the way out, so a catch-all that swallows ProgramEnd would keep
// the program alive.
void end_program(int exit_code) { throw ProgramEnd{exit_code}; }

}  // namespace vd
