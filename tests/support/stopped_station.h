// A station stopped while it holds the header lock of a data file: a child process takes the
// lock on byte 0 (the open-file-description lock every station takes) and stops itself with
// SIGSTOP, as Ctrl-Z, a debugger or a frozen client would leave it. The lock goes when the
// station is let go (killed); the destructor lets it go too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vd::testing {

class StoppedStation {
 public:
  explicit StoppedStation(const std::string& data_file) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(data_file.c_str(), O_RDWR | O_CLOEXEC);
      flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      const char taken = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      [[maybe_unused]] auto n = ::write(ready[1], &taken, 1);
      ::close(ready[1]);
      raise(SIGSTOP);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 'n';
    if (pid_ > 0 && ::read(ready[0], &taken, 1) != 1) taken = 'n';
    ::close(ready[0]);
    holds_ = taken == 'y';
    // Stopped for sure before the test goes on.
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, WUNTRACED);
  }
  ~StoppedStation() { let_go(); }
  StoppedStation(const StoppedStation&) = delete;
  StoppedStation& operator=(const StoppedStation&) = delete;

  // True when the station took the lock.
  bool holds() const { return holds_; }
  // The station ends, and its lock with it.
  void let_go() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

}  // namespace vd::testing
