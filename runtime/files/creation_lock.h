// How stations that start together on a directory without the file set agree on who creates it.
// Whoever looks for a set and may create it holds the creation lock of the current directory
// (the lock file .valderon-db.lock, named with a leading point so that no DOS name lists it)
// from its first SHARE until the set is shared: the program's G_OPENFILES and valderon-db's
// import alike. The others wait, then find the set there whole, so no station's SHARE meets
// another's CREATE half-way and none creates a set another has just filled.
#pragma once

#include "platform/directory_lock.h"

namespace vd {

inline constexpr const char* kCreationLockFile = ".valderon-db.lock";

class CreationLock {
 public:
  CreationLock() : lock_(kCreationLockFile) {}
  // False in a directory where the lock file cannot be made (nothing can be created there).
  bool held() const { return lock_.held(); }

 private:
  platform::DirectoryLock lock_;
};

}  // namespace vd
