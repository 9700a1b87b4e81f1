#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vd::platform {

namespace {

// Waits for the lock on fd; false on a file system without locks.
bool wait_for_lock(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  int r;
  while ((r = fcntl(fd, F_OFD_SETLKW, &l)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

// The lock file is still the one of that name: the holder before removed it as it let go, and
// whoever waited on the removed file must take the lock on the name's file again.
bool still_named(int fd, const std::string& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& path) : path_(path) {
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    if (!wait_for_lock(fd_)) break;
    if (still_named(fd_, path)) return;
    ::close(fd_);
  }
  ::close(fd_);
  fd_ = -1;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  // The file goes while the lock is still held, so the directory keeps no trace of it; closing
  // the only descriptor then gives the lock back.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace vd::platform
