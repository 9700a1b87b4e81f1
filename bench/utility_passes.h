// The utility's passes for a collector at the size of the engine benchmark, each run as the
// program itself (a child process, its output thrown away) on the loaded card set, which it opens
// shared as a station does: `valderon-db find --company Topps` and `valderon-db report --by year`
// against the engine's ordered walk of the same run on the shared set (each within 1.5 times its
// time), and `valderon-db export --sqlite` against SQLite's own import of the same cards (the
// same writer, table, indexes and settings given the cards straight, in a child of this program:
// within 1.5 times its time). Each is held to a peak memory below 64 MiB.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_process.h"
#include "bench/judged_rows.h"

namespace vd::bench {

// set_dir holds the loaded set of n cards; walk is what the ordered walk took (nothing when it
// did not run: those goals are then not judged). False when a run failed.
bool run_utility_passes(JudgedRows& rows, const std::string& set_dir, uint64_t n, std::optional<Measured> walk);

}  // namespace vd::bench
