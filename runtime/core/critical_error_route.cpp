/*
 * Reruns a failing DOS call for as long as the answer to its critical error asks for it. A nonzero
 * result is classified by the errno kept in the DOS layer's state, and an errno that is no device
 * failure sends the result straight back to the caller. The rest go to one process-wide dialog,
 * whose answer picks between another run, success, the error and the end of the program.
 */
#include "runtime/core/critical_error_route.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "platform/dos_error.h"
#include "runtime/core/errors.h"

namespace vd {

namespace {

constexpr int kCriticalErrorAbort = 71;

CriticalDialog& dialog() {
  static CriticalDialog d;
  return d;
}

// An empty path, or one that stat cannot reach, counts as a disk file and leaves `name` alone.
// Otherwise the last path component is put in upper case and cut or blank-padded to 8 characters,
// so /dev/lp0 gives LP0 and five blanks.
bool is_character_device(std::string_view path, std::string& name) {
  struct stat st {};
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const size_t slash = path.find_last_of("/\\");
  std::string base(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  base.resize(8, ' ');
  name = base;
  return true;
}

}  // namespace

std::optional<CriticalError> critical_error_for(int errno_value, bool writing, std::string_view path) {
  CriticalError e;
  switch (errno_value) {
    case EROFS: e.code = critical_code::kWriteProtected; break;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case ESTALE: e.code = critical_code::kNotReady; break;
    case EIO: e.code = critical_code::kGeneralFailure; break;
    default: return std::nullopt;
  }
  e.writing = writing;
  if (is_character_device(path, e.name)) e.device = CriticalError::Device::Character;
  return e;
}

void set_critical_dialog(CriticalDialog d) { dialog() = std::move(d); }

CriticalAnswer ask_critical(const CriticalError& error) {
  return dialog() ? dialog()(error) : CriticalAnswer::Fail;
}

int with_critical_errors(const std::function<int()>& call, bool writing, std::string_view path) {
  for (;;) {
    const int result = call();
    if (result == 0) return 0;
    const auto critical = critical_error_for(platform::dos_error_state().last_errno, writing, path);
    if (!critical) return result;
    switch (ask_critical(*critical)) {
      case CriticalAnswer::Retry: continue;
      case CriticalAnswer::Ignore: return 0;
      case CriticalAnswer::Fail: return result;
      case CriticalAnswer::Abort:
        error_state().code = kCriticalErrorAbort;
        // This throws, so no answer falls out of the switch into another run of the call.
        end_program(0);
    }
  }
}

}  // namespace vd
