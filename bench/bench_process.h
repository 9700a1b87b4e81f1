// What the engine benchmark needs around each measured side: a forked child per side and
// workload (so that each has its own peak memory and starts with no engine state), a temporary
// directory per workload and the size of a set of files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vd::bench {

// The figures a child sends back, and its peak resident memory (VmHWM, in KiB).
using Figures = std::array<double, 12>;
struct ChildResult {
  bool ok = false;
  Figures figures{};
  long peak_kib = 0;
};

// Runs body in a forked child with dir as its current directory. The body fills the figures; an
// exception, a halt of the engine or a nonzero return marks the result failed.
ChildResult run_child(const std::string& dir, const std::function<int(Figures&)>& body);

// Runs count bodies in forked children at once (the stations of a shared measure), each with
// dir as its current directory and its number 0..count-1; every child waits until all have
// started. Results in station order.
std::vector<ChildResult> run_children(const std::string& dir, int count,
                                      const std::function<int(int station, Figures&)>& body);

// A new empty directory below the benchmark's base directory.
std::string make_work_dir(const std::string& name);
// Copies every file of from into to (a fresh work directory).
void copy_files(const std::string& from, const std::string& to);
// The total size of the files in dir, in bytes.
uint64_t dir_size(const std::string& dir);
// Removes the benchmark's base directory and everything in it.
void remove_work_dirs();

// Seconds on a monotonic clock.
double now_seconds();
// CPU seconds the whole process has used, every thread's user and system time together.
double cpu_seconds();

// What a workload took: wall seconds and the process's CPU seconds over the same span.
struct Measured {
  double wall = 0, cpu = 0;
};
// Started when made; stop() gives the span up to now.
class Stopwatch {
 public:
  Stopwatch() : wall_(now_seconds()), cpu_(cpu_seconds()) {}
  Measured stop() const { return {now_seconds() - wall_, cpu_seconds() - cpu_}; }

 private:
  double wall_, cpu_;
};

// The system's load averages over 1, 5 and 15 minutes, as "0.52 0.61 0.70".
std::string load_average();

}  // namespace vd::bench
