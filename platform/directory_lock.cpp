#include "platform/directory_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vd::platform {

DirectoryLock::DirectoryLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  int r;
  while ((r = fcntl(fd_, F_OFD_SETLKW, &l)) != 0 && errno == EINTR) {
  }
  if (r != 0) {  // a file system without locks: no agreement to be had
    ::close(fd_);
    fd_ = -1;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor gives the lock back
}

}  // namespace vd::platform
