// A library the crash tests put in front of a program (LD_PRELOAD): it counts every write,
// size change, commit, rename and delete the program asks the system for on its files (not on
// standard input, output or error) and kills the program with SIGKILL just before the N-th,
// where N comes from VALDERON_KILL_AT. With VALDERON_COUNT_CALLS naming a file, the count at a
// normal end is written there, so that a test can first learn how many calls a run makes and
// then kill a run at any one of them, seeded, so that each trial can be run again.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned long> calls{0};

unsigned long kill_at() {
  static const unsigned long at = [] {
    const char* v = std::getenv("VALDERON_KILL_AT");
    return v ? std::strtoul(v, nullptr, 10) : 0ul;
  }();
  return at;
}

void count() {
  const unsigned long n = ++calls;
  if (n == kill_at()) kill(getpid(), SIGKILL);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct CountAtEnd {
  ~CountAtEnd() {
    const char* to = std::getenv("VALDERON_COUNT_CALLS");
    if (!to) return;
    if (std::FILE* f = std::fopen(to, "w")) {
      std::fprintf(f, "%lu\n", calls.load());
      std::fclose(f);
    }
  }
} count_at_end;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t n) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) count();
  return next(fd, bytes, n);
}

ssize_t pwrite(int fd, const void* bytes, size_t n, off_t at) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  count();
  return next(fd, bytes, n, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  count();
  return next(fd, bytes, n, at);
}

int ftruncate(int fd, off_t size) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate");
  count();
  return next(fd, size);
}

int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  count();
  return next(fd);
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  count();
  return next(fd);
}

int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  count();
  return next(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  count();
  return next(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  static const auto next = real<int (*)(const char*)>("unlink");
  count();
  return next(path);
}

}  // extern "C"
