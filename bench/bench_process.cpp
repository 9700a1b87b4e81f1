/*
 * Runs benchmark bodies in forked child processes and brings their figures back through pipes,
 * with helpers for work directories, clocks and memory beside them. The parent forks all the
 * children first, releases them together through one shared pipe, then reads each result and
 * collects each exit status. A child enters its directory, runs the body and leaves by _exit, so
 * what it changes in memory never reaches the parent; only its result and its files do.
 */
#include "bench/bench_process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <fstream>

#include "runtime/core/errors.h"

namespace fs = std::filesystem;

namespace vd::bench {

namespace {

// The kernel's high-water mark of resident memory, in KiB: strtol skips the blanks after the label
// and stops before the unit. Gives 0 when the line is not found.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// A write may take only part of the data or be interrupted by a signal, so it goes on from where
// it stopped until all is out.
bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// End of file before size bytes is a failure too, which is how a child that died without a result
// is noticed.
bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The child's side: run the body, send the result, leave without the parent's exit handlers.
[[noreturn]] void child_main(const std::string& dir, int result_fd, int go_fd,
                             const std::function<int(Figures&)>& body) {
  ChildResult r;
  // Blocks until the parent has forked every station; end of file instead of a byte means the
  // start never came.
  if (go_fd >= 0) {
    char go;
    if (!read_all(go_fd, &go, 1)) _exit(2);
  }
  try {
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
    r.ok = body(r.figures) == 0;
  } catch (const vd::ProgramEnd& end) {
    std::fprintf(stderr, "valderon-bench: the engine ended the program (exit code %d)\n", end.exit_code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "valderon-bench: %s\n", e.what());
  }
  r.peak_kib = peak_kib();
  // _exit does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  // The result goes as raw bytes, which works because parent and child are the same program; its
  // type must hold no pointers or strings.
  _exit(write_all(result_fd, &r, sizeof r) ? 0 : 2);
}

// Chosen once and then kept, with the process number in the name so that two runs do not share a
// directory. The parent should ask first, as a child forked earlier would make one under its own
// number.
std::string& base_dir() {
  static std::string base;
  if (base.empty()) {
    const char* env = std::getenv("VALDERON_BENCH_DIR");
    fs::path p = env && *env ? fs::path(env) : fs::temp_directory_path();
    p /= "valderon-bench-" + std::to_string(::getpid());
    fs::create_directories(p);
    base = p.string();
  }
  return base;
}

}  // namespace

std::vector<ChildResult> run_children(const std::string& dir, int count,
                                      const std::function<int(int station, Figures&)>& body) {
  // Text still buffered at the fork would be printed again by every child's own flush.
  std::fflush(nullptr);
  int go[2];
  if (::pipe(go) != 0) throw std::runtime_error("pipe failed");
  std::vector<int> result_fds;
  std::vector<pid_t> pids;
  for (int station = 0; station < count; ++station) {
    int result[2];
    if (::pipe(result) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(result[0]);
      ::close(go[1]);
      // Never returns, so the child does not go on with the parent's loop and fork stations
      // itself.
      child_main(dir, result[1], go[0], [&](Figures& figures) { return body(station, figures); });
    }
    ::close(result[1]);
    // The parent's copy of the write end is closed before the next fork, so no later child
    // inherits it and a dead child shows as end of file.
    result_fds.push_back(result[0]);
    pids.push_back(pid);
  }
  ::close(go[0]);
  // One byte for each child, as each reads exactly one: three stations get "ggg".
  const std::string starts(static_cast<size_t>(count), 'g');
  write_all(go[1], starts.data(), starts.size());
  ::close(go[1]);
  std::vector<ChildResult> results(static_cast<size_t>(count));
  for (size_t i = 0; i < pids.size(); ++i) {
    // Read before waiting, so that the parent never waits for a child still blocked on writing its
    // result.
    if (!read_all(result_fds[i], &results[i], sizeof results[i])) results[i] = ChildResult{};
    ::close(result_fds[i]);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    // A crash or a nonzero exit overrules the result; a body that merely fails exits with 0 and
    // reports through ok.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) results[i].ok = false;
  }
  return results;
}

ChildResult run_child(const std::string& dir, const std::function<int(Figures&)>& body) {
  return run_children(dir, 1, [&](int, Figures& figures) { return body(figures); })[0];
}

// Empties a directory left under the same name, so each call starts without old files.
std::string make_work_dir(const std::string& name) {
  const fs::path p = fs::path(base_dir()) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

// Takes the top level only, without subdirectories; the target directory must exist.
void copy_files(const std::string& from, const std::string& to) {
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::overwrite_existing);
}

uint64_t dir_size(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// Removes the directories of all names at once; a failure to delete is ignored, as the figures are
// already out.
void remove_work_dirs() {
  std::error_code ignored;
  fs::remove_all(base_dir(), ignored);
}

// User and system time of this process, without its children: 1 s and 250,000 us count as 1.25.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// The monotonic clock is not moved by setting the date, but only differences between two readings
// mean anything.
double now_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace vd::bench
