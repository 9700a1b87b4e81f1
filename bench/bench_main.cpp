// valderon-bench: with the mode `engine [N]` it measures the storage engine and the program's
// passes against SQLite (see engine_bench.h), with `app [N]` the card table and form against
// SQLite (app_bench.h), both with `--busy K` for K spinning processes beside them; with
// `listing [N]` a printed listing and the text export against the ordered walk (listing_bench.h);
// with no mode it runs the Google Benchmark cases with their usual options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/app_bench.h"
#include "bench/engine_bench.h"
#include "bench/listing_bench.h"

int main(int argc, char** argv) {
  // --busy K, anywhere after the mode: K processes spinning for the whole run.
  int busy = 0;
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 2; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--busy") != 0) continue;
    char* end = nullptr;
    const long k = i + 1 < args.size() ? std::strtol(args[i + 1], &end, 10) : -1;
    if (i + 1 >= args.size() || end == args[i + 1] || *end != '\0' || k < 0 || k > 1024) {
      std::fprintf(stderr, "valderon-bench: --busy wants a number of processes, 0 to 1024\n");
      return 2;
    }
    busy = static_cast<int>(k);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    --i;
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  if (argc >= 2 && std::strcmp(argv[1], "app") == 0) {
    uint64_t cards = 100'000;
    if (argc >= 3) {
      char* end = nullptr;
      cards = std::strtoull(argv[2], &end, 10);
      if (end == argv[2] || *end != '\0' || cards < 10 || cards > 100'000'000 || argc > 3) {
        std::fprintf(stderr, "usage: valderon-bench app [N] [--busy K]\n  N cards, 10 to 100000000 (default 100000)\n");
        return 2;
      }
    }
    return vd::bench::run_app_bench(cards, busy);
  }
  if (argc >= 2 && std::strcmp(argv[1], "engine") == 0) {
    uint64_t cards = 100'000;
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) {
      char* end = nullptr;
      const uint64_t number = std::strtoull(argv[i], &end, 10);
      if (i == 2 && end != argv[i] && *end == '\0' && number >= 10 && number <= 100'000'000) {
        cards = number;
      } else if (vd::bench::kWorkloads.count(argv[i]) != 0) {
        only.insert(argv[i]);
      } else {
        std::fprintf(stderr,
                     "usage: valderon-bench engine [N] [--busy K] [WORKLOAD...]\n"
                     "  N cards, 10 to 100000000 (default 100000); K processes spinning meanwhile (default 0);\n"
                     "  workloads: load durable rebuild walk locator totals change stations passes utility\n"
                     "  (default all)\n");
        return 2;
      }
    }
    return vd::bench::run_engine_bench(cards, busy, only);
  }
  if (argc >= 2 && std::strcmp(argv[1], "listing") == 0) {
    uint64_t cards = 1'000'000;
    if (argc >= 3) cards = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3 || cards < 1 || cards > 100'000'000) {
      std::fprintf(stderr, "usage: valderon-bench listing [N]   (N cards, 1 to 100000000, default 1000000)\n");
      return 2;
    }
    return vd::bench::run_listing_bench(cards);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
