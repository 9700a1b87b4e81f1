#include "platform/dos_error.h"

#include <cerrno>

namespace vd::platform {

DosError dos_error_from_errno(int errno_value) {
  using namespace dos_err;
  switch (errno_value) {
    case 0: return {kNone, kNone};
    case ENOENT: return {kFileNotFound, kFileNotFound};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {kPathNotFound, kPathNotFound};
    case EMFILE:
    case ENFILE: return {kTooManyOpenFiles, kTooManyOpenFiles};
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY: return {kAccessDenied, kAccessDenied};
    case EROFS: return {kAccessDenied, kWriteProtected};
    case EEXIST: return {kAccessDenied, kFileExists};
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return {kAccessDenied, kDiskFull};
    case EBADF: return {kInvalidHandle, kInvalidHandle};
    case ENOMEM: return {kInsufficientMemory, kInsufficientMemory};
    case E2BIG: return {kInvalidEnvironment, kInvalidEnvironment};
    case ENOEXEC: return {kInvalidFormat, kInvalidFormat};
    // What DOS without file sharing answers to a lock or sharing request.
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
    case ESPIPE: return {kInvalidFunction, kInvalidFunction};
    case ENODEV:
    case ENXIO: return {kInvalidDrive, kInvalidDrive};
    case EXDEV: return {kNotSameDevice, kNotSameDevice};
    case EIO: return {kUnknown, kGeneralFailure};
    default: return {kUnknown, kUnknown};
  }
}

// Each thread has its own: a thread of the engine's own that meets a failure reports it to the
// program's thread, which never reads another thread's last error.
DosErrorState& dos_error_state() {
  thread_local DosErrorState state;
  return state;
}

int dos_fail(DosError failure, int errno_value) {
  DosErrorState& s = dos_error_state();
  s.last_error = failure.error;
  s.extended_error = failure.extended;
  s.last_errno = errno_value;
  return failure.error;
}

int dos_fail(int error) { return dos_fail(DosError{error, error}); }

int dos_fail_errno(int errno_value) {
  return dos_fail(dos_error_from_errno(errno_value), errno_value);
}

}  // namespace vd::platform
