// The utility's passes for a collector at the size of the engine benchmark, each run as the
// program itself (a child process, its output thrown away) on the loaded card set:
// `valderon-db find --company Topps` and `valderon-db report --by year` against the engine's
// ordered walk of the same run (each within 1.5 times its time), and `valderon-db export
// --sqlite` against SQLite's own import of the same cards (the same writer, table, indexes and
// settings given the cards straight, in a child of this program: within 1.5 times its time).
// Each is held to a peak memory below 64 MiB.
#pragma once

#include <cstdint>
#include <string>

namespace vd::bench {

// set_dir holds the loaded set of n cards; walk_seconds is what the ordered walk took (0 when it
// did not run: those goals are then not judged). False when a run failed.
bool run_utility_passes(const std::string& set_dir, uint64_t n, double walk_seconds);

}  // namespace vd::bench
