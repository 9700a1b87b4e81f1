#include "platform/directory_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vd::platform {

namespace {

// Waits for the lock on fd, a round at a time; false on a file system without locks.
bool wait_for_lock(int fd, const std::function<void()>& between) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &l) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    poll(nullptr, 0, 100);
    if (between) between();
  }
}

// The lock file is still the one of that name: the holder before removed it as it let go, and
// whoever waited on the removed file must take the lock on the name's file again.
bool still_named(int fd, const std::string& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& path, const std::function<void()>& between) : path_(path) {
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    bool locked = false;
    try {
      locked = wait_for_lock(fd_, between);
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
    if (!locked) break;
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
