#include "platform/staged_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace vd::platform {

namespace {

constexpr int kWorkNameTries = 16;

int fail(int errno_value) { return dos_fail_errno(errno_value); }

// Writes all of count bytes; false with errno set when the system took fewer.
bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int StagedAppend::open(const std::string& path) {
  abandon();
  path_ = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    const std::string base = path + ".$" + std::to_string(::getpid());
    for (int i = 0; i < kWorkNameTries; ++i) {
      const std::string name = i == 0 ? base : base + "-" + std::to_string(i);
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        work_ = name;
        mode_ = Mode::staged;
        return 0;
      }
      if (errno != EEXIST) break;
    }
  }
  // The file itself, appended to directly.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    mode_ = Mode::none;
    return fail(errno);
  }
  mode_ = Mode::direct;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    mode_ = Mode::direct_with_rollback;
    start_size_ = st.st_size;
  }
  return 0;
}

int StagedAppend::finish(bool keep) {
  if (mode_ == Mode::none) return 0;
  int result = 0;
  if (mode_ == Mode::staged) {
    if (keep) result = publish();
    ::close(fd_);
    ::unlink(work_.c_str());
  } else {
    if (!keep && mode_ == Mode::direct_with_rollback) {
      [[maybe_unused]] const int cut = ::ftruncate(fd_, start_size_);
    }
    if (::close(fd_) != 0 && keep) result = fail(errno);
  }
  fd_ = -1;
  mode_ = Mode::none;
  return result;
}

void StagedAppend::abandon() { finish(false); }

// The work file's bytes into the file: the work file becomes the file when there is none (a link
// refuses to replace one that another station made meanwhile), else its bytes are appended and,
// when that fails, cut off again.
int StagedAppend::publish() {
  if (::link(work_.c_str(), path_.c_str()) == 0) return 0;
  const int target = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (target < 0) return fail(errno);
  struct stat st {};
  if (::fstat(target, &st) != 0) {
    const int e = errno;
    ::close(target);
    return fail(e);
  }
  char buffer[64 * 1024];
  off_t at = 0;
  int failure = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    if (!write_all(target, buffer, static_cast<size_t>(n))) {
      failure = errno;
      break;
    }
    at += n;
  }
  if (failure) {
    [[maybe_unused]] const int cut = ::ftruncate(target, st.st_size);
    ::close(target);
    return fail(failure);
  }
  if (::close(target) != 0) return fail(errno);
  return 0;
}

}  // namespace vd::platform
