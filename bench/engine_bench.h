// `valderon-bench engine [N] [--busy K] [WORKLOAD...]`: our storage engine against SQLite on the
// same generated card set of N cards (default 100,000), every workload on both sides in the same
// run, each side of each workload in a child process of its own. Our side opens the card files
// shared, as the program opens them; where a file opened exclusively gives other figures they
// are printed beside, unjudged. Each row gives both sides' wall time and CPU time (user and
// system of the whole process), the ratio ours / sqlite of each, the goal and whether it is met;
// then the program's own passes (the card table's totals, a listing, the text and dBASE exports,
// valderon-db export and check) against the SQLite statement doing the same work, and the
// statements per second of stations on one shared set. --busy K keeps K processes spinning for
// the whole run (every row is then held to 0.9 of SQLite); the load average is printed at the
// start and the end. Exit code 0 when every workload ran.
//
// Naming workloads (load, durable, rebuild, walk, locator, totals, change, stations, passes,
// utility) runs only those after the load, which every run makes: a way to profile one of them.
// The station measures run 2 seconds each (a quarter second below 10,000 cards;
// VALDERON_BENCH_STATION_SECONDS sets it).
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vd::bench {

inline const std::set<std::string> kWorkloads = {"load",     "durable", "rebuild",  "walk",   "locator",
                                                 "totals",   "change",  "stations", "passes", "utility"};
int run_engine_bench(uint64_t cards, int busy, const std::set<std::string>& only = {});

}  // namespace vd::bench
