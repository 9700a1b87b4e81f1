// DOS error numbers of the file layer and the last error it reported.
//
// Every call of the DOS file layer that fails returns a DOS error number and records it, with the
// DOS 3 extended error, as the last error; successful calls leave the last error alone, as DOS
// does. The basic numbers are those of DOS (1 to 18); the extended error equals the basic number
// except where DOS 3 says more: a sharing mode that refuses an open gives 5 with extended 32, a
// byte-range lock that another open holds gives 33 (also as the basic number, as the DOS lock
// service answers), a full disk gives 5 with extended 39. The run-time copies the last error
// into its own error state; this layer knows nothing of the run-time.
#pragma once

namespace vd::platform {

namespace dos_err {
inline constexpr int kNone = 0, kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3,
                     kTooManyOpenFiles = 4, kAccessDenied = 5, kInvalidHandle = 6,
                     kInsufficientMemory = 8, kInvalidEnvironment = 10, kInvalidFormat = 11,
                     kInvalidAccessCode = 12, kInvalidData = 13, kUnknown = 14, kInvalidDrive = 15,
                     kNotSameDevice = 17, kNoMoreFiles = 18,
                     // extended errors of DOS 3 and later
                     kWriteProtected = 19, kGeneralFailure = 31, kSharingViolation = 32,
                     kLockViolation = 33, kDiskFull = 39, kFileExists = 80;
}

// A DOS failure: the number the call returns and the extended error DOS 3 reports with it.
struct DosError {
  int error = 0;
  int extended = 0;
  bool operator==(const DosError&) const = default;
};

// The one mapping from a Linux errno to DOS. Any errno without a DOS meaning is 14 "UNKNOWN DOS
// ERROR" (extended 31, general failure, for an I/O error).
DosError dos_error_from_errno(int errno_value);

// The last failure of the layer.
struct DosErrorState {
  int last_error = 0;      // DOS error number of the last failing call
  int extended_error = 0;  // its DOS 3 extended error
  int last_errno = 0;      // the Linux errno behind it, 0 when the layer itself refused
  void reset() { *this = DosErrorState{}; }
};
DosErrorState& dos_error_state();

// Record a failure and return its DOS error number, so that a call can end with
// `return dos_fail(...)`.
int dos_fail(DosError failure, int errno_value = 0);
int dos_fail(int error);  // extended error equal to the number
int dos_fail_errno(int errno_value);

}  // namespace vd::platform
