// How stations that start together on a directory without the file set agree on who creates it.
// Whoever looks for a set and may create it holds the creation lock of the current directory
// (the lock file .valderon-db.lock, named with a leading point so that no DOS name lists it)
// from its first SHARE until the set is shared: the program's G_OPENFILES and valderon-db's
// import alike. The others wait, then find the set there whole, so no station's SHARE meets
// another's CREATE half-way and none creates a set another has just filled.
#pragma once

#include <optional>

#include "platform/directory_lock.h"
#include "runtime/core/station_wait.h"

namespace vd {

inline constexpr const char* kCreationLockFile = ".valderon-db.lock";

// A wait for it is a wait for another station: seen and ended by the user as every such wait.
class CreationLock {
 public:
  CreationLock() : lock_(kCreationLockFile, [this] { round(); }) { wait_.reset(); }
  // False in a directory where the lock file cannot be made (nothing can be created there).
  bool held() const { return lock_.held(); }

 private:
  void round() {
    if (!wait_) wait_.emplace("THE FILE SET");
    wait_->round();
  }
  std::optional<StationWait> wait_;  // declared before lock_: it is made while lock_ waits
  platform::DirectoryLock lock_;
};

}  // namespace vd
