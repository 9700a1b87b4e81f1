// Errors: the current error number and its text, posted failures, the fatal path and the one
// primitive through which every end of the program passes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vd {

// Error numbers the run-time posts or halts with, by their texts.
namespace err {
inline constexpr int kNone = 0, kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4,
                     kAccessDenied = 5, kInvalidHandle = 6, kInsufficientMemory = 8,
                     kIncorrectParameters = 22, kEntryNotFound = 30, kEntryNotAvailable = 31,
                     kFileAlreadyLocked = 32, kRecordNotAvailable = 33, kEndOfFile = 34,
                     kRecordNotFound = 35, kInvalidDataFile = 36, kFileNotOpen = 37, kInvalidKeyFile = 38,
                     kCreatesDuplicateKey = 40, kInvalidKeyDeclaration = 42, kRecordAlreadyHeld = 43,
                     kInvalidFilename = 45, kKeyMustBeRebuilt = 46, kInvalidRecordDeclaration = 47,
                     kFileAlreadyOpen = 51, kNoCreateAttribute = 54, kNoOpenScreen = 58,
                     kLogoutActive = 59, kInvalidMemoFile = 60, kExclusiveRequired = 63,
                     kSharingViolation = 64, kRunTimeHalt = 72, kSupplied = 999, kNotReadable = 1000,
                     kNotWritable = 1001, kOmittedArgument = 1011;
}

struct ErrorState {
  int code = 0;                // the current error number
  std::string supplied_text;   // the text that goes with number 999
  int last_dos_error = 0;      // set by every failing DOS call
  int last_dos_extended = 0;   // and its DOS 3 extended error (39: the disk is full)
  bool break_flag = false;     // set by Ctrl-Break
  void reset() { *this = ErrorState{}; }
};
ErrorState& error_state();

int error_code();
// Empty for 0, the table text for 1..72, the supplied text for 999, "UNKNOWN ERROR" otherwise.
std::string error_text();
std::string error_text(int number);
// The table text for 0..72 (empty for 0 and 28), nullptr for any other number.
const char* error_table_text(int number);
// The text a message gives for a failure: error_text, except that an ACCESS DENIED whose DOS
// failure was no room (a full disk, a quota, a file too large: DOS 5 with extended error 39) is
// "DISK FULL". The number stays what it is; only the words say what happened.
inline constexpr const char* kDiskFullText = "DISK FULL";
bool disk_was_full(int number);
std::string failure_text(int number);

void clear_error();
void post_error(int number);
void post_error(int number, std::string_view supplied_text);  // number 999 with its text

// The fatal path: never returns. Until the halt window exists the default handler writes the
// message to standard error; the screen layer installs the window through set_halt_handler.
[[noreturn]] void halt(std::string_view where, int number);
using HaltHandler = std::function<void(std::string_view where, int number)>;
void set_halt_handler(HaltHandler handler);  // the handler must end the program

// The end of the program: every way out passes here. It throws ProgramEnd, which the program's
// entry point turns into the exit code and which tests catch to see an end without dying.
struct ProgramEnd {
  int exit_code;
};
[[noreturn]] void end_program(int exit_code);

// A thread of the engine's own that runs statement steps for the program's thread (a key's
// inserts under the deferred commit) must neither touch the program's error state nor show a
// halt: while a CatchHalts lives on it, its errors go to the CaughtHalt, and a halt is kept
// there and thrown as HaltCaught. The program's thread halts with it later (rethrow).
struct CaughtHalt {
  std::string file;  // the path the thread works on: the open-file table is the program's thread's
  ErrorState state;
  std::string where;
  int number = 0;
  bool halted = false;
  // The halt on the calling thread: the error and its last DOS error posted, then halt.
  [[noreturn]] void rethrow() const;
};
struct HaltCaught {};
const CaughtHalt* halts_caught();  // the CaughtHalt of this thread, nullptr on the program's
class CatchHalts {
 public:
  explicit CatchHalts(CaughtHalt& into);
  ~CatchHalts();
  CatchHalts(const CatchHalts&) = delete;
  CatchHalts& operator=(const CatchHalts&) = delete;

 private:
  CaughtHalt* outer_;
};

}  // namespace vd
