/*
 * Renames one DOS-named file over another in a single step, replacing any file already there, then
 * commits the target's directory.
 */
#include "platform/dos_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/file_observer.h"

namespace vd::platform {

int dos_replace(std::string_view from, std::string_view to) {
  std::string old_path, new_path;
  if (int e = dos_resolve(from, NameUse::existing, old_path)) return e;
  // With create the target may be missing; an existing entry differing only in case is the one
  // replaced.
  if (int e = dos_resolve(to, NameUse::create, new_path)) return e;
  if (std::rename(old_path.c_str(), new_path.c_str()) != 0) return dos_fail_errno(errno);
  FileObserver* observer = file_observer();
  if (observer) observer->renamed(old_path, new_path);
  // The directory entry itself goes to the disk, or a crash could bring the old name back.
  const std::string dir = new_path.substr(0, new_path.rfind('/') + 1);
  // The slash stays in dir, so "/A.DAT" gives "/", not an empty string.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the directory is not reported, since the rename has already taken
  // effect.
  if (fd >= 0) {
    if (::fsync(fd) == 0 && observer) observer->committed_directory(dir);
    ::close(fd);
  }
  return 0;
}

}  // namespace vd::platform
