// The data-file utility at the size of the engine benchmark: `valderon-db check` and `export`
// run as the program itself (a child process) on the loaded card set, with their time and peak
// memory (ru_maxrss), held to their goals: each below 64 MiB, and check within twice the time
// BUILD took on the same set.
#pragma once

#include <string>
#include <vector>

namespace vd::bench {

struct ToolRun {
  bool ok = false;  // exit status 0
  double seconds = 0, cpu_seconds = 0;  // wall time; user and system time of the child
  long peak_kib = 0;
};

// valderon-db (beside this program) with args, in dir, its output thrown away.
ToolRun run_tool(const std::string& dir, std::vector<std::string> args);

// set_dir holds the loaded set; rebuild_seconds is what the rebuild workload measured (0 when
// it did not run: the second goal is then not judged). False when a run failed.
bool run_utility_bench(const std::string& set_dir, double rebuild_seconds);

}  // namespace vd::bench
