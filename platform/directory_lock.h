// An exclusive lock that the stations working in one directory agree on, held on a small file
// of that directory. Taking it waits until no other station holds it (an open-file-description
// lock, so it also works across NFS and SMB mounts), in rounds of a tenth of a second: between
// two, `between` runs (the caller looks at the keyboard there; an exception it throws ends the
// wait without the lock). It is given back when
// the holder lets it go or its process ends. The holder removes the file as it lets go (a
// station that waited on the removed file takes the lock again on the file of that name), so the
// directory keeps no lock file once nobody holds it; one left by a station that was killed only
// stands there empty. A directory where the file cannot be made gives no lock: held() is then
// false and the caller goes on without one.
#pragma once

#include <functional>
#include <string>

namespace vd::platform {

class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& path, const std::function<void()>& between = {});
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vd::platform
