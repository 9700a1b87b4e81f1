#include "bench/engine_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_process.h"
#include "bench/utility_bench.h"
#include "bench/utility_passes.h"
#include "bench/workloads.h"

namespace vd::bench {

namespace {

constexpr int kTotalsPasses = 5;

using Figures = std::array<double, 8>;

// Peak memory and failures over the whole run, per side.
struct Run {
  long ours_peak = 0, lite_peak = 0;
  bool failed = false;
  ChildResult ours(const std::string& dir, const std::function<int(Figures&)>& body) {
    ChildResult r = run_child(dir, body);
    ours_peak = std::max(ours_peak, r.peak_kib);
    failed |= !r.ok;
    return r;
  }
  ChildResult lite(const std::string& dir, const std::function<int(Figures&)>& body) {
    ChildResult r = run_child(dir, body);
    lite_peak = std::max(lite_peak, r.peak_kib);
    failed |= !r.ok;
    return r;
  }
};

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

const char* verdict(bool ahead) { return ahead ? "met" : "NOT met"; }

// One workload's line: both figures, the ratio ours / sqlite, and the goal it is held to.
void line(const char* name, double ours, double lite, const char* unit, bool higher_is_better, double goal) {
  const double ratio = lite > 0 ? ours / lite : 0;
  const bool met = higher_is_better ? ratio >= goal : ratio <= goal;
  std::printf("%s: %.6g / %.6g %s = %.3f   [goal %s %.2f: %s]\n", name, ours, lite, unit, ratio,
              higher_is_better ? ">=" : "<=", goal, verdict(met));
}

void memory(const ChildResult& ours, const ChildResult& lite) {
  std::printf("    peak memory: ours %.1f MiB, sqlite %.1f MiB%s\n", static_cast<double>(ours.peak_kib) / 1024.0,
              static_cast<double>(lite.peak_kib) / 1024.0, ours.ok && lite.ok ? "" : "   (A SIDE FAILED)");
}

std::string fresh_copy(const std::string& from, const std::string& name) {
  const std::string dir = make_work_dir(name);
  copy_files(from, dir);
  return dir;
}

}  // namespace

int run_engine_bench(uint64_t n, const std::set<std::string>& only) {
  const auto wanted = [&](const char* name) { return only.empty() || only.count(name) != 0; };
  const uint64_t durable = std::min<uint64_t>(2000, n);
  const size_t changes = static_cast<size_t>(std::min<uint64_t>(10'000, n / 4));
  const size_t prefixes_count = 10'000;
  // Each station measure runs this long (VALDERON_BENCH_STATION_SECONDS overrides it).
  double station_seconds = n >= 10'000 ? 2.0 : 0.25;
  if (const char* env = std::getenv("VALDERON_BENCH_STATION_SECONDS"); env && std::atof(env) > 0) station_seconds = std::atof(env);
  Run run;

  std::printf("valderon-bench engine: %llu cards, %ld cores, SQLite %s, files in %s\n",
              static_cast<unsigned long long>(n), ::sysconf(_SC_NPROCESSORS_ONLN), lite::version().c_str(),
              make_work_dir("probe").c_str());
  std::printf("(each side of each workload runs in a child process of its own; peak memory is its VmHWM)\n");
  std::printf("(fairness: our commit syncs the data and memo files and never the key files, as the program does;\n"
              " sqlite syncs everything it syncs; the bulk load runs sqlite with synchronous OFF)\n\n");
  std::fflush(stdout);

  // 1. Bulk load. The loaded sets are the starting point of the later workloads.
  const std::string ours_set = make_work_dir("ours-load"), lite_set = make_work_dir("sqlite-load");
  ChildResult o = run.ours(ours_set, [&](Figures& f) {
    const ours::Load l = ours::bulk_load(n);
    f[0] = l.seconds;
    f[1] = l.commit_seconds;
    return 0;
  });
  ChildResult s = run.lite(lite_set, [&](Figures& f) {
    f[0] = lite::bulk_load(n, true).seconds;
    return 0;
  });
  const double nd = static_cast<double>(n);
  line("bulk load", nd / o.figures[0], nd / s.figures[0], "cards/s", true, 1.0);
  std::printf("    ours %.2f s with the engine's deferred commit (the commit at the end %.3f s), sqlite %.2f s\n",
              o.figures[0], o.figures[1], s.figures[0]);
  std::printf("    (ours: each key takes ADD's inserts on a thread of its own and writes the nodes its cache gives\n"
              "     back from another, seven threads in all; sqlite works on one)\n");
  memory(o, s);
  const uint64_t ours_size = dir_size(ours_set), lite_size = dir_size(lite_set);
  std::printf("    size on disk: ours %.1f MiB (CARDS2.DAT, .MEM, .K01-.K03), sqlite %.1f MiB (cards.db)\n",
              mib(static_cast<double>(ours_size)), mib(static_cast<double>(lite_size)));
  std::fflush(stdout);

  // 2. Durable add: every card committed.
  if (wanted("durable")) {
    o = run.ours(make_work_dir("ours-durable"), [&](Figures& f) {
      f[0] = ours::durable_add(n, durable);
      return 0;
    });
    s = run.lite(make_work_dir("sqlite-durable"), [&](Figures& f) {
      f[0] = lite::durable_add(n, durable, false);
      return 0;
    });
    const ChildResult w = run.lite(make_work_dir("sqlite-durable-wal"), [&](Figures& f) {
      f[0] = lite::durable_add(n, durable, true);
      return 0;
    });
    const double dd = static_cast<double>(durable);
    line("durable add", dd / o.figures[0], dd / s.figures[0], "cards/s", true, 1.0);
    std::printf("    %llu cards into an empty set; sqlite journal DELETE; with WAL sqlite %.6g cards/s (ours / WAL = %.3f)\n",
                static_cast<unsigned long long>(durable), dd / w.figures[0], w.figures[0] / o.figures[0]);
    memory(o, s);
    std::fflush(stdout);
    // The same into the loaded set: an ADD at n cards, against an autocommit insert into the
    // n-row table with its three indexes.
    const uint64_t loaded = std::min<uint64_t>(500, n);
    o = run.ours(fresh_copy(ours_set, "ours-durable-loaded"), [&](Figures& f) {
      f[0] = ours::durable_add_loaded(n, loaded);
      return 0;
    });
    s = run.lite(fresh_copy(lite_set, "sqlite-durable-loaded"), [&](Figures& f) {
      f[0] = lite::durable_add_loaded(n, loaded);
      return 0;
    });
    const double dl = static_cast<double>(loaded);
    line("durable add into the loaded set", dl / o.figures[0], dl / s.figures[0], "cards/s", true, 1.0);
    std::printf("    %llu cards into the set of %llu; sqlite journal DELETE, synchronous FULL\n",
                static_cast<unsigned long long>(loaded), static_cast<unsigned long long>(n));
    memory(o, s);
    make_work_dir("ours-durable-loaded");
    make_work_dir("sqlite-durable-loaded");
    std::fflush(stdout);
  }

  // 3. Rebuild: BUILD of the three keys against SQLite making its three indexes after a load
  // without them.
  double rebuild_seconds = 0;  // for the utility's check
  if (wanted("rebuild")) {
    const std::string dir = fresh_copy(ours_set, "ours-rebuild");
    o = run.ours(dir, [&](Figures& f) {
      f[0] = ours::rebuild();
      return 0;
    });
    const uint64_t rebuilt = dir_size(dir);
    s = run.lite(make_work_dir("sqlite-rebuild"), [&](Figures& f) {
      lite::bulk_load(n, false);
      f[0] = lite::create_indexes();
      return 0;
    });
    line("rebuild", o.figures[0], s.figures[0], "s", false, 0.5);
    rebuild_seconds = o.figures[0];
    memory(o, s);
    std::printf("    size on disk after BUILD: ours %.1f MiB\n", mib(static_cast<double>(rebuilt)));
    make_work_dir("ours-rebuild");  // empties it
    std::fflush(stdout);
  }

  // 4. Ordered walk, 5. locator and 6. totals read the loaded sets as they stand.
  double walk_seconds = 0;  // for the utility's find and report
  if (wanted("walk")) {
    o = run.ours(ours_set, [&](Figures& f) {
      uint64_t cards = 0;
      f[0] = ours::ordered_walk(cards);
      f[1] = static_cast<double>(cards);
      return cards == n ? 0 : 1;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      uint64_t cards = 0;
      f[0] = lite::ordered_walk(cards);
      f[1] = static_cast<double>(cards);
      return cards == n ? 0 : 1;
    });
    line("ordered walk", o.figures[1] / o.figures[0], s.figures[1] / s.figures[0], "cards/s", true, 1.0);
    walk_seconds = o.figures[0];
    std::printf("    (ours: a walk of more than 24 cards has the records ahead of it, with their memo blocks, read\n"
                "     on three threads of their own; sqlite works on one)\n");
    memory(o, s);
    std::fflush(stdout);
  }
  if (wanted("locator")) {
    // Each side first looks up other prefixes, untimed: a tenth of a second of lookups is
    // otherwise partly the processors waking up.
    const std::vector<std::string> prefixes = locator_prefixes(n, prefixes_count),
                                   warm_up = locator_prefixes(n, prefixes_count / 10, 6);
    o = run.ours(ours_set, [&](Figures& f) {
      ours::locator(warm_up);
      const Latency l = ours::locator(prefixes);
      f[0] = l.median_us;
      f[1] = l.p99_us;
      return 0;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      lite::locator(warm_up);
      const Latency l = lite::locator(prefixes);
      f[0] = l.median_us;
      f[1] = l.p99_us;
      return 0;
    });
    line("locator median", o.figures[0], s.figures[0], "us", false, 1.0);
    std::printf("    (%zu prefixes, after %zu others looked up untimed on each side)\n", prefixes.size(), warm_up.size());
    line("locator p99", o.figures[1], s.figures[1], "us", false, 1.0);
    memory(o, s);
    std::fflush(stdout);
  }
  if (wanted("totals")) {
    // A pass takes a tenth of a second: the best of five on each side, so that neither side's
    // figure is its processors waking up.
    o = run.ours(ours_set, [&](Figures& f) {
      f[0] = ours::totals(f[1]);
      for (int pass = 1; pass < kTotalsPasses; ++pass) f[0] = std::min(f[0], ours::totals(f[1]));
      f[2] = ours::read_files_whole();
      for (int pass = 1; pass < kTotalsPasses; ++pass) f[2] = std::min(f[2], ours::read_files_whole());
      return 0;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      f[0] = lite::totals(f[1]);
      for (int pass = 1; pass < kTotalsPasses; ++pass) f[0] = std::min(f[0], lite::totals(f[1]));
      return 0;
    });
    line("totals pass", nd / o.figures[0], nd / s.figures[0], "cards/s", true, 1.0);
    std::printf("    ours %.3f s, sqlite %.3f s (each the best of %d passes); sums %.2f and %.2f\n", o.figures[0],
                s.figures[0], kTotalsPasses, o.figures[1], s.figures[1]);
    std::printf("    reading CARDS2.DAT and CARDS2.MEM whole from the page cache %.3f s: the pass takes %.2f x that"
                "   [goal <= 5.00: %s]\n", o.figures[2], o.figures[0] / o.figures[2], verdict(o.figures[0] <= 5 * o.figures[2]));
    std::printf("    (sqlite's sum(value) decodes one column; our NEXT delivers the whole record and its memo;\n"
                "     ours reads the next four pieces of each file ahead on threads of their own, sqlite works on one)\n");
    if (o.figures[1] - s.figures[1] > 0.5 || s.figures[1] - o.figures[1] > 0.5) {
      std::printf("    THE SUMS DIFFER\n");
      run.failed = true;
    }
    memory(o, s);
    std::fflush(stdout);
  }

  // 7. Change and delete, on copies of the loaded sets.
  if (wanted("change")) {
    const std::vector<uint32_t> targets = delete_targets(n, changes);
    o = run.ours(fresh_copy(ours_set, "ours-change"), [&](Figures& f) {
      f[0] = ours::change_and_delete(n, changes, targets);
      return 0;
    });
    s = run.lite(fresh_copy(lite_set, "sqlite-change"), [&](Figures& f) {
      f[0] = lite::change_and_delete(n, changes, targets);
      return 0;
    });
    const double statements = static_cast<double>(changes + targets.size());
    line("change and delete", statements / o.figures[0], statements / s.figures[0], "statements/s", true, 1.0);
    std::printf("    %zu PUTs of the value (each after its GET) and %zu DELETEs (each after its GET); ours with the\n"
                "    commit deferred to the end, sqlite in one transaction\n", changes, targets.size());
    memory(o, s);
    make_work_dir("ours-change");
    make_work_dir("sqlite-change");
    std::fflush(stdout);
  }

  // Stations: one station on a shared file against the same on a file opened exclusively, and
  // four stations (processes) sharing it, each statement committed as the program commits it.
  if (wanted("stations")) {
    const std::string dir = fresh_copy(ours_set, "ours-stations");
    std::printf("\nstations on one card file set (ours only; %.2f s each; a GET by CAR:NAME_KEY, and with PUTs\n"
                "a PUT of the value after every fourth GET, committed as the program commits it):\n",
                station_seconds);
    for (const bool with_puts : {true, false}) {
      auto rate = [&](bool shared, int stations) {
        const std::vector<ChildResult> results = run_children(dir, stations, [&](int station, Figures& f) {
          f[0] = static_cast<double>(ours::station_mix(n, shared, with_puts, station, station_seconds));
          return 0;
        });
        double total = 0;
        for (const ChildResult& r : results) {
          total += r.figures[0];
          run.ours_peak = std::max(run.ours_peak, r.peak_kib);
          run.failed |= !r.ok;
        }
        return total / station_seconds;
      };
      const double exclusive = rate(false, 1), shared = rate(true, 1), four = rate(true, 4);
      std::printf("  %s: exclusive %.6g, shared %.6g, 4 stations %.6g statements/s\n",
                  with_puts ? "GET and PUT" : "GET only", exclusive, shared, four);
      std::printf("    shared / exclusive = %.3f, 4 stations / 1 shared = %.3f", shared / exclusive, four / shared);
      if (with_puts) std::printf("   [goal >= 1.00: %s]", verdict(four / shared >= 1.0));
      std::printf("\n");
      std::fflush(stdout);
    }
    make_work_dir("ours-stations");
  }

  if (wanted("utility") && !run_utility_bench(ours_set, rebuild_seconds)) run.failed = true;
  if (wanted("utility") && !run_utility_passes(ours_set, n, walk_seconds)) run.failed = true;

  std::printf("\npeak memory over every workload: ours %.1f MiB [goal < 16 MiB: %s], sqlite %.1f MiB\n",
              static_cast<double>(run.ours_peak) / 1024.0, verdict(run.ours_peak < 16 * 1024),
              static_cast<double>(run.lite_peak) / 1024.0);
  std::printf("size on disk after the load: ours %.1f MiB, sqlite %.1f MiB\n", mib(static_cast<double>(ours_size)),
              mib(static_cast<double>(lite_size)));
  remove_work_dirs();
  if (run.failed) std::printf("SOME WORKLOAD FAILED (see the messages above)\n");
  return run.failed ? 1 : 0;
}

}  // namespace vd::bench
