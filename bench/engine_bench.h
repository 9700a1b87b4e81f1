// `valderon-bench engine [N]`: our storage engine against SQLite on the same generated card set
// of N cards (default 100,000), every workload on both sides in the same run, each side of each
// workload in a child process of its own. Prints `name: ours / sqlite = ratio` per workload with
// both figures, the peak memory of each side and the size on disk of both databases, then the
// statements per second of stations on a shared file. 0 when every workload ran. Naming
// workloads (load, durable, rebuild, walk, locator, totals, change, stations, utility: the
// check and export of valderon-db, utility_bench.h) runs only those
// after the load, which every run makes: a way to profile one of them. The station measures run
// 2 seconds each (a quarter second below 10,000 cards; VALDERON_BENCH_STATION_SECONDS sets it).
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vd::bench {

inline const std::set<std::string> kWorkloads = {"load",   "durable", "rebuild", "walk",
                                                 "locator", "totals", "change",  "stations", "utility"};
int run_engine_bench(uint64_t cards, const std::set<std::string>& only = {});

}  // namespace vd::bench
