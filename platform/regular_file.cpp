#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vd::platform {

namespace {

bool regular(const struct stat& st) { return S_ISREG(st.st_mode); }

}  // namespace

int open_regular_file(const std::string& path) {
  // A look before the open keeps devices from being opened at all (some act on an open); the
  // open itself does not wait (a pipe put in its place meanwhile), and the look after it decides.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!regular(st)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !regular(st)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::FILE* fopen_regular_file(const std::string& path) {
  const int fd = open_regular_file(path);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

}  // namespace vd::platform
