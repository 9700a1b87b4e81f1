// DOS critical errors on this host. A PC's DOS stopped a failing device access and asked the user
// (Abort, Retry, Ignore, Fail); here the host's failures that stand for those are:
//   EROFS                          a write to a write-protected disk (code 0)
//   ENOMEDIUM, ENXIO, ENODEV,
//   ETIMEDOUT, EHOSTDOWN, ESTALE   a device or network share that is not ready (code 2)
//   EIO                            a general failure of the device (code 12)
// on a file of a disk, or on a character device when the file is one. Anything else (a missing
// file, a full disk, a refused sharing mode) is an ordinary DOS error returned to the program.
// The file layer's callers route a DOS call through with_critical_errors(); the screen layer
// installs the dialog that asks the user.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

struct CriticalError {
  enum class Device { Disk, AllocationTable, Character };
  Device device = Device::Disk;
  char drive = 'C';        // a disk: the drive letter
  bool writing = false;    // a disk: during a write (else a read)
  int code = 12;           // the DOS device error code: 0 write protected, 2 not ready, 12 general
  std::string name;        // a character device: its 8-character name
};

namespace critical_code {
inline constexpr int kWriteProtected = 0, kNotReady = 2, kCrc = 4, kSectorNotFound = 8, kOutOfPaper = 9,
                     kGeneralFailure = 12;
}

enum class CriticalAnswer { Retry, Abort, Ignore, Fail };

// The critical error a host failure stands for, or nothing when it is an ordinary one. `path`
// names the file (a character device is recognised by what it is).
std::optional<CriticalError> critical_error_for(int errno_value, bool writing, std::string_view path);

// The dialog; without one installed every critical error fails back to the program.
using CriticalDialog = std::function<CriticalAnswer(const CriticalError&)>;
void set_critical_dialog(CriticalDialog dialog);
CriticalAnswer ask_critical(const CriticalError& error);

// Runs a DOS call (returning 0 or a DOS error number; the Linux errno behind a failure is read
// from the DOS layer's state). While it fails with a critical error the dialog is asked: Retry
// runs the call again, Ignore gives 0 as if it had worked, Fail returns the error, Abort ends
// the program with error 71 and exit code 0.
int with_critical_errors(const std::function<int()>& call, bool writing, std::string_view path);

}  // namespace vd
