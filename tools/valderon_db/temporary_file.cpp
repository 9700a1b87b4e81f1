/*
 * Creates a file beside the target and unlinks it in the destructor unless keep() was called. For
 * signals the path is also held in a static buffer, which the handler reads.
 */
#include "tools/valderon_db/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace vd::db {

namespace {

// The path a signal handler removes, as plain bytes it can read without taking a lock.
char removed_on_signal[4096];

extern "C" void remove_and_end(int signo) {
  if (removed_on_signal[0]) ::unlink(removed_on_signal);
  // Raised again under the default action, the signal ends the process as if it had not been
  // caught.
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target) : path_(target + ".part" + std::to_string(::getpid())) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  made_ = true;
  // A path too long for the buffer is still removed by the destructor, but not on a signal.
  if (path_.size() >= sizeof removed_on_signal) return;
  std::memcpy(removed_on_signal, path_.c_str(), path_.size() + 1);
  // Installed after the copy, so the handler finds a whole path.
  for (int signo : kEndingSignals) std::signal(signo, remove_and_end);
  armed_ = true;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (armed_) {
    for (int signo : kEndingSignals) std::signal(signo, SIG_DFL);
    removed_on_signal[0] = '\0';
  }
  if (made_ && !kept_) ::unlink(path_.c_str());
}

int TemporaryFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TemporaryFile::keep() { kept_ = true; }

}  // namespace vd::db
