/*
 * Supplies the bytes of an import for two passes over the same input. open decides whether the
 * descriptor can simply be moved back to its start or needs a copy; while copying_ is set, the
 * function from source writes each piece it reads to copy_ as well, and rewind then ends the
 * copying and goes back to byte 0. The copy holds only what the first pass has read, so that pass
 * must reach the end of the input before rewind.
 */
#include "tools/valderon_db/import_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vd::db {

namespace {

bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    // A signal that interrupts the write before any byte is taken is no failure: the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ImportInput::~ImportInput() {
  if (own_ && fd_ >= 0) ::close(fd_);
  if (copy_ >= 0) ::close(copy_);
}

bool ImportInput::open(const std::string& path) {
  path_ = path;
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      std::fprintf(stderr, "valderon-db: import: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    own_ = true;
  }
  struct stat st {};
  // The offset must be 0 too: rewind goes to byte 0, which would be too early for a redirected
  // file already read in part.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) == 0) return true;
  // A pipe or a terminal cannot be read twice: a copy in a temporary file, gone as soon as it
  // is made (only this descriptor names it).
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/valderon-db-import-XXXXXX";
  // mkstemp puts the chosen name into templ itself, and the unlink needs that name.
  copy_ = ::mkstemp(templ.data());
  if (copy_ < 0) {
    std::fprintf(stderr, "valderon-db: import: cannot make a temporary file in %s for a second reading of %s: %s\n",
                 tmp && *tmp ? tmp : "/tmp", path == "-" ? "standard input" : path.c_str(), std::strerror(errno));
    return false;
  }
  ::unlink(templ.c_str());
  copying_ = true;
  return true;
}

CsvReader::Source ImportInput::source() {
  // The function keeps this, so the ImportInput must outlive it.
  return [this](char* buffer, size_t count) -> long {
    const int from = copying_ || copy_ < 0 ? fd_ : copy_;
    const ssize_t n = ::read(from, buffer, count);
    if (n > 0 && copying_ && !write_all(copy_, buffer, static_cast<size_t>(n))) {
      copy_failed_ = true;
      return -1;
    }
    return static_cast<long>(n);
  };
}

bool ImportInput::rewind() {
  copying_ = false;
  const int from = copy_ >= 0 ? copy_ : fd_;
  if (::lseek(from, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "valderon-db: import: cannot read %s again: %s\n", path_ == "-" ? "standard input" : path_.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace vd::db
