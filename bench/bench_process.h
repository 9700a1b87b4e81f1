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
struct ChildResult {
  bool ok = false;
  std::array<double, 8> figures{};
  long peak_kib = 0;
};

// Runs body in a forked child with dir as its current directory. The body fills the figures; an
// exception, a halt of the engine or a nonzero return marks the result failed.
ChildResult run_child(const std::string& dir, const std::function<int(std::array<double, 8>&)>& body);

// Runs count bodies in forked children at once (the stations of a shared measure), each with
// dir as its current directory and its number 0..count-1; every child waits until all have
// started. Results in station order.
std::vector<ChildResult> run_children(const std::string& dir, int count,
                                      const std::function<int(int station, std::array<double, 8>&)>& body);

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

}  // namespace vd::bench
