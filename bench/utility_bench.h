// The data-file utility at the size of the engine benchmark: `valderon-db` run as the program
// itself (a child process) on the loaded card set, with its wall time, its CPU time (user and
// system, from the child's resource use) and its peak memory (ru_maxrss).
#pragma once

#include <string>
#include <vector>

#include "bench/bench_process.h"

namespace vd::bench {

struct ToolRun {
  bool ok = false;  // exit status 0
  Measured took;
  long peak_kib = 0;
};

// valderon-db (beside this program) with args, in dir, its output thrown away.
ToolRun run_tool(const std::string& dir, std::vector<std::string> args);

}  // namespace vd::bench
