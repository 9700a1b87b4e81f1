/*
 * Measures the program's card table against SQLite and prints each figure with its ratio. Each
 * side loads its cards in one child process and is measured in a second one in the same directory,
 * so the measures find what the load left on disk. The figures come back as a flat row of numbers,
 * so the indexes used for printing must follow the order of packing. A failed child or differing
 * cards give exit code 1, while a missed goal is only printed.
 */
#include "bench/app_bench.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_process.h"
#include "bench/busy.h"
#include "bench/judged_rows.h"

namespace vd::bench {

namespace {

// The figures a child sends back, in the order they are packed.
void pack(const AppFigures& f, Figures& out) {
  // The printing below reads by position: 0 is entering the table, 1 to 4 the medians, 5 and 6 the
  // scan and the table's own work, 7 the locator's p99, 8 the CPU time of entering.
  out = {f.enter_s,      f.locator.median_us, f.page_down.median_us, f.scroll.median_us, f.change.median_us,
         f.scan_s,       f.table_work_s,      f.locator.p99_us,      f.enter_cpu_s};
}

// A ratio below 1 means ours is faster: 50 against 200 us prints 0.250. A SQLite figure of 0
// prints 0.000 instead of dividing by it.
void line(const char* name, double ours, double lite, const char* unit, const char* goal, bool met) {
  std::printf("%s: %.6g / %.6g %s = %.3f   [goal %s: %s]\n", name, ours, lite, unit, lite > 0 ? ours / lite : 0.0, goal,
              met ? "met" : "NOT met");
}

// Both sides loaded the same cards and made the same changes: the cards they hold now agree.
bool same_cards(const std::string& ours_set, const std::string& lite_set) {
  // The card readers look for their files in the current directory, so each runs in a child that
  // enters its side's directory; count and digest travel as two figures.
  const auto digest = [](const std::string& dir, ResultDigest (*cards)()) {
    return run_child(dir, [cards](Figures& f) {
      const ResultDigest d = cards();
      f[0] = d.count_figure();
      f[1] = d.digest_figure();
      return 0;
    });
  };
  const ChildResult o = digest(ours_set, app_side::ours_cards), s = digest(lite_set, app_side::lite_cards);
  // A failed child counts as a difference, and the figures are then not compared.
  const bool same = o.ok && s.ok && ResultDigest::from_figures(o.figures[0], o.figures[1]) ==
                                        ResultDigest::from_figures(s.figures[0], s.figures[1]);
  std::printf("    the cards afterwards: ours %.0f, sqlite %.0f, %s\n", o.figures[0], s.figures[0],
              same ? "the same on both sides" : "THE SIDES' CARDS DIFFER");
  return same;
}

}  // namespace

int run_app_bench(uint64_t n, int busy_count) {
  const size_t repeats = 200;
  const std::vector<std::string> prefixes = locator_prefixes(n, 200);
  const std::string start_load = load_average();
  // Lives until the function returns, so the processes spin through loading and both measures; the
  // starting load average is read before they exist.
  const BusyProcesses busy(busy_count);
  std::printf("valderon-bench app: %llu cards, the card table on the virtual console against SQLite, on the set\n"
              "shared as the program shares it; load average %s; %d busy processes spinning meanwhile\n\n",
              static_cast<unsigned long long>(n), start_load.c_str(), busy.count());
  std::fflush(stdout);

  const std::string ours_set = make_work_dir("app-ours"), lite_set = make_work_dir("app-sqlite");
  const ChildResult load_o = run_child(ours_set, [&](Figures& f) {
    f[0] = ours::bulk_load(n, true).all.wall;
    return 0;
  });
  const ChildResult load_s = run_child(lite_set, [&](Figures& f) {
    f[0] = lite::bulk_load(n, true).all.wall;
    return 0;
  });
  if (!load_o.ok || !load_s.ok) {
    std::printf("loading the cards failed\n");
    return 1;
  }
  std::printf("(cards loaded: ours %.2f s, sqlite %.2f s)\n", load_o.figures[0], load_s.figures[0]);

  // The sides run one after the other with the same prefixes and repeats, since unequal changes
  // would make the final comparison fail.
  const ChildResult o = run_child(ours_set, [&](Figures& f) {
    pack(app_side::ours(prefixes, repeats), f);
    return 0;
  });
  const ChildResult s = run_child(lite_set, [&](Figures& f) {
    pack(app_side::lite(prefixes, repeats), f);
    return 0;
  });
  if (!o.ok || !s.ok) {
    std::printf("a side failed: ours %s, sqlite %s\n", o.ok ? "ok" : "FAILED", s.ok ? "ok" : "FAILED");
    return 1;
  }
  const auto& a = o.figures;
  const auto& b = s.figures;
  JudgedRows rows(busy.count() > 0);
  rows.compare("entering the card table (totals pass and first page)", {a[0], a[8]}, {b[0], b[8]}, 1.0,
               std::string("under 300 ms: ") + (a[0] < 0.3 ? "met" : "NOT met"));
  line("locator search after a pause, median", a[1], b[1], "us", "under 1000 us", a[1] < 1000);
  std::printf("    p99: ours %.6g us, sqlite %.6g us\n", a[7], b[7]);
  line("PgDn, median", a[2], b[2], "us", "under 1000 us", a[2] < 1000);
  line("scroll by one card (Down on the last row), median", a[3], b[3], "us", "under 1000 us", a[3] < 1000);
  line("change through the form, commit included, median", a[4], b[4], "us", "ratio <= 1", a[4] <= b[4]);
  const double nd = static_cast<double>(n);
  // Seconds become milliseconds in all and nanoseconds a card: a scan of 0.05 s over 100,000 cards
  // prints 50.0 ms and 500 ns.
  std::printf("    entering the table: the engine's scan %.1f ms (%.0f ns a card), the table's own work %.1f ms"
              " (%.0f ns a card)\n",
              a[5] * 1e3, a[5] * 1e9 / nd, a[6] * 1e3, a[6] * 1e9 / nd);
  std::printf("    peak memory: ours %.1f MiB, sqlite %.1f MiB\n", static_cast<double>(o.peak_kib) / 1024.0,
              static_cast<double>(s.peak_kib) / 1024.0);
  // Needs both directories, so it comes after the measured changes and before the removal.
  const bool same = same_cards(ours_set, lite_set);
  std::printf("load average at the start %s, at the end %s\n", start_load.c_str(), load_average().c_str());
  remove_work_dirs();
  return same ? 0 : 1;
}

}  // namespace vd::bench
