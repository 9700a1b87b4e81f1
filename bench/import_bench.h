// `valderon-bench import [N] [RUNS] [--busy K]`: `valderon-db import` of a CSV of N generated
// cards into an empty set on the shared files, against SQLite importing the same CSV into a table with the
// three indexes of the card keys in one transaction. Each side runs in a process of its own,
// one after the other, RUNS times (2 unless given); each run prints wall time, CPU time (user +
// system of the whole process) and peak memory of both sides and the ratio ours / SQLite, with
// the load average before and after. The goals: time <= 1.0 x SQLite's, peak memory < 64 MiB.
// Then the same file once more into the set it made with --skip-duplicates (every card is left
// out), against the memory goal. --busy K keeps K processes spinning for the whole run.
#pragma once

#include <cstdint>

namespace vd::bench {

int run_import_bench(uint64_t cards, int runs, int busy);

}  // namespace vd::bench
