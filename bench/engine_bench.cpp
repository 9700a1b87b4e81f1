/*
 * Times the card engine against SQLite, one workload after another, and reports each pair of
 * results as rows. run_engine_bench first loads one card set per side. The later workloads read
 * those two sets in place or, when they change cards, work on fresh copies. Each timed body runs
 * in a forked child and hands its numbers back through fixed slots of Figures, while Run gathers
 * peak memory and failures in the parent. Some results feed later steps: the rebuild time goes
 * into the utility's check row and the ordered walk into the utility passes.
 */
#include "bench/engine_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/bench_process.h"
#include "bench/busy.h"
#include "bench/judged_rows.h"
#include "bench/utility_bench.h"
#include "bench/utility_passes.h"
#include "bench/workloads.h"

namespace vd::bench {

namespace {


// A pass shorter than this runs five times in its child and the fastest counts: a tenth of a
// second is otherwise partly the processors waking up. Longer ones run twice.
constexpr double kShortPass = 0.5;

// Peak memory and failures over the whole run, per side.
struct Run {
  // Both peaks only grow and failed is never cleared, so one bad child marks the whole run. The
  // station and utility workloads do not go through ours(), so they update these fields
  // themselves.
  long ours_peak = 0, lite_peak = 0;
  bool failed = false;
  // The body runs in a forked child, so anything it writes to captured variables is lost to the
  // parent. Only the Figures, the success flag and the peak memory come back.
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

// A measured span in figures[at], figures[at + 1] and back.
void put(Figures& f, const Measured& m, size_t at = 0) {
  // A span takes two neighbouring slots: at = 2 fills f[2] and f[3]. The caller must keep its
  // spans and single values from overlapping and at + 1 below the array's 12 entries.
  f[at] = m.wall;
  f[at + 1] = m.cpu;
}
// Must be given the same at as the put() that stored the span.
Measured took(const ChildResult& r, size_t at = 0) { return {r.figures[at], r.figures[at + 1]}; }

// Runs a pass until it has run five times (or twice, when it is long), keeping the fastest.
Measured fastest(const std::function<Measured()>& pass) {
  Measured best = pass();
  // The first pass alone decides the count: 0.2 s gives five runs in all, 0.5 s or more gives two.
  const int runs = best.wall < kShortPass ? 5 : 2;
  for (int i = 1; i < runs; ++i) {
    const Measured m = pass();
    // Only wall time is compared. The CPU figure comes along from the same run, so the pair stays
    // consistent even if another run used less CPU.
    if (m.wall < best.wall) best = m;
  }
  return best;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }
double mib_of_kib(long kib) { return static_cast<double>(kib) / 1024.0; }

std::string memory(const ChildResult& ours, const ChildResult& lite) {
  char text[128];
  std::snprintf(text, sizeof text, "peak memory: ours %.1f MiB, sqlite %.1f MiB", mib_of_kib(ours.peak_kib),
                mib_of_kib(lite.peak_kib));
  return text;
}

// Lets a workload change or rebuild the files while the loaded set stays as it is for the
// workloads after it. Using a name again starts from an empty directory, so nothing of the earlier
// copy remains.
std::string fresh_copy(const std::string& from, const std::string& name) {
  const std::string dir = make_work_dir(name);
  copy_files(from, dir);
  return dir;
}

// Formats a row's name or note. The arguments go straight to snprintf, so a std::string must be
// passed as c_str() and the types must match the format. Text beyond 511 characters is cut.
template <typename... A>
std::string text(const char* format, A... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

}  // namespace

// Returns 1 if a workload failed and 0 otherwise. An empty only runs every workload. A name in it
// selects one, but the bulk load runs in any case because the other workloads start from its
// files.
int run_engine_bench(uint64_t n, int busy_count, const std::set<std::string>& only) {
  const auto wanted = [&](const char* name) { return only.empty() || only.count(name) != 0; };
  const uint64_t durable = std::min<uint64_t>(2000, n);
  // A quarter of the set at most: 1,000,000 cards give 10,000 changes, 2,000 cards give 500, and
  // fewer than four give none.
  const size_t changes = static_cast<size_t>(std::min<uint64_t>(10'000, n / 4));
  const size_t prefixes_count = 10'000;
  // Each station measure runs this long (VALDERON_BENCH_STATION_SECONDS overrides it).
  double station_seconds = n >= 10'000 ? 2.0 : 0.25;
  // atof gives 0 for text that is not a number, so such a value, like zero or a negative one,
  // leaves the default in place.
  if (const char* env = std::getenv("VALDERON_BENCH_STATION_SECONDS"); env && std::atof(env) > 0) station_seconds = std::atof(env);
  // Read before the spinners start, so that it shows the machine's own load and not theirs.
  const std::string start_load = load_average();
  // Must stay in scope to the end of the function, since its destructor stops the spinners. The
  // rows are then told about the processes that really started, not the number requested.
  const BusyProcesses busy(busy_count);
  JudgedRows rows(busy.count() > 0);
  Run run;
  const double nd = static_cast<double>(n);

  std::printf("valderon-bench engine: %llu cards, %ld cores, SQLite %s, files in %s\n",
              static_cast<unsigned long long>(n), ::sysconf(_SC_NPROCESSORS_ONLN), lite::version().c_str(),
              make_work_dir("probe").c_str());
  std::printf("load average at the start: %s; %d busy processes spinning for the whole run%s\n", start_load.c_str(),
              busy.count(), busy.count() ? " (every row held to 0.9 of SQLite)" : "");
  std::printf("(ours opens the card files SHARED, as the program opens them; figures of files opened exclusively\n"
              " stand beside, not judged. Each side of each workload runs in a child process of its own; wall\n"
              " seconds, and CPU seconds: user + system of the whole process, every thread. Peak memory is VmHWM.)\n");
  std::printf("(fairness: our commit syncs the data and memo files and never the key files, as the program does;\n"
              " sqlite syncs everything it syncs; the bulk load runs sqlite with synchronous OFF)\n\n");
  // Empties the buffer before the first child is forked, so that the child does not inherit a copy
  // of the heading text.
  std::fflush(stdout);

  // 1. Bulk load. The loaded sets are the starting point of the later workloads; the shared
  // load is the one kept.
  const std::string ours_set = make_work_dir("ours-load"), lite_set = make_work_dir("sqlite-load");
  // Not subject to wanted(): the files left in ours_set and lite_set are the input of the
  // workloads below.
  ChildResult o = run.ours(ours_set, [&](Figures& f) {
    const ours::Load l = ours::bulk_load(n, true);
    put(f, l.all);
    f[2] = l.commit_seconds;
    return 0;
  });
  ChildResult s = run.lite(lite_set, [&](Figures& f) {
    put(f, lite::bulk_load(n, true).all);
    return 0;
  });
  // Taken now because the export passes later write their files into ours_set, which would swell
  // the size printed at the end.
  const uint64_t ours_size = dir_size(ours_set), lite_size = dir_size(lite_set);
  {
    // The exclusive load gets a directory of its own, so that the shared set stays the one kept.
    const ChildResult x = run.ours(make_work_dir("ours-load-exclusive"), [&](Figures& f) {
      put(f, ours::bulk_load(n, false).all);
      return 0;
    });
    // Asking for the name again yields an empty directory, which frees the disk space of the set
    // just measured. The same call ends several workloads below.
    make_work_dir("ours-load-exclusive");
    rows.compare("bulk load", took(o), took(s), 1.0,
                 text("%.0f / %.0f cards/s; ours with the engine's deferred commit (the commit at the end %.3f s); %s; "
                      "size on disk: ours %.1f MiB, sqlite %.1f MiB",
                      nd / o.figures[0], nd / s.figures[0], o.figures[2], memory(o, s).c_str(),
                      mib(static_cast<double>(ours_size)), mib(static_cast<double>(lite_size))),
                 took(x));
  }

  // 2. Durable add: every card committed.
  if (wanted("durable")) {
    o = run.ours(make_work_dir("ours-durable"), [&](Figures& f) {
      put(f, ours::durable_add(n, durable, true));
      put(f, ours::durable_add(n, durable, false), 2);
      return 0;
    });
    s = run.lite(make_work_dir("sqlite-durable"), [&](Figures& f) {
      put(f, lite::durable_add(n, durable, false));
      return 0;
    });
    // The WAL run appears only in the row's note. The row itself compares against the DELETE
    // journal.
    const ChildResult w = run.lite(make_work_dir("sqlite-durable-wal"), [&](Figures& f) {
      put(f, lite::durable_add(n, durable, true));
      return 0;
    });
    const double dd = static_cast<double>(durable);
    rows.compare("durable add", took(o), took(s), 1.0,
                 text("%llu cards into an empty set, %.0f / %.0f cards/s; sqlite journal DELETE (with WAL %.4g s)",
                      static_cast<unsigned long long>(durable), dd / o.figures[0], dd / s.figures[0], w.figures[0]),
                 took(o, 2));
    // The same into the loaded set: an ADD at n cards, against an autocommit insert into the
    // n-row table with its three indexes.
    const uint64_t loaded = std::min<uint64_t>(500, n);
    // Both spans run in one child on the same copy. The first adds its cards from number n on, so
    // the second starts at n + loaded: with n = 1,000,000 and loaded = 500, at 1,000,500.
    o = run.ours(fresh_copy(ours_set, "ours-durable-loaded"), [&](Figures& f) {
      put(f, ours::durable_add_loaded(n, loaded, true));
      put(f, ours::durable_add_loaded(n + loaded, loaded, false), 2);
      return 0;
    });
    s = run.lite(fresh_copy(lite_set, "sqlite-durable-loaded"), [&](Figures& f) {
      put(f, lite::durable_add_loaded(n, loaded));
      return 0;
    });
    rows.compare("durable add into the loaded set", took(o), took(s), 1.0,
                 text("%llu cards into the set of %llu; sqlite journal DELETE, synchronous FULL",
                      static_cast<unsigned long long>(loaded), static_cast<unsigned long long>(n)),
                 took(o, 2));
    make_work_dir("ours-durable-loaded");
    make_work_dir("sqlite-durable-loaded");
  }

  // 3. Rebuild: BUILD of the three keys against SQLite making its three indexes after a load
  // without them. BUILD needs the files to itself, shared or not.
  double rebuild_seconds = 0;  // for the utility's check
  if (wanted("rebuild")) {
    const std::string dir = fresh_copy(ours_set, "ours-rebuild");
    o = run.ours(dir, [&](Figures& f) {
      put(f, ours::rebuild());
      return 0;
    });
    const uint64_t rebuilt = dir_size(dir);
    s = run.lite(make_work_dir("sqlite-rebuild"), [&](Figures& f) {
      // The load without indexes happens in the same child but outside the measured span; only
      // create_indexes() is stored.
      lite::bulk_load(n, false);
      put(f, lite::create_indexes());
      return 0;
    });
    rows.compare("rebuild (the files to itself, as BUILD needs them)", took(o), took(s), 0.5,
                 text("%s; size on disk after BUILD: ours %.1f MiB", memory(o, s).c_str(), mib(static_cast<double>(rebuilt))));
    // Stays 0 when this workload is not wanted, and the check / rebuild row is then left out.
    rebuild_seconds = o.figures[0];
    make_work_dir("ours-rebuild");
  }

  // 4. Ordered walk, 5. locator and 6. totals read the loaded sets as they stand.
  std::optional<Measured> walk;  // for the utility's find and report
  if (wanted("walk")) {
    o = run.ours(ours_set, [&](Figures& f) {
      uint64_t cards = 0, again = 0;
      put(f, ours::ordered_walk(cards, true));
      put(f, ours::ordered_walk(again, false), 2);
      // Returning 1 marks the child failed, so a walk that misses or repeats cards and ends with a
      // count other than n fails the run, however fast it was.
      return cards == n && again == n ? 0 : 1;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      uint64_t cards = 0;
      put(f, lite::ordered_walk(cards));
      return cards == n ? 0 : 1;
    });
    rows.compare("ordered walk", took(o), took(s), 1.0,
                 text("%.0f / %.0f cards/s; %s", nd / o.figures[0], nd / s.figures[0], memory(o, s).c_str()), took(o, 2));
    walk = took(o);
  }
  if (wanted("locator")) {
    // Each side first looks up other prefixes, untimed: a tenth of a second of lookups is
    // otherwise partly the processors waking up. The CPU figure is the lookups' CPU time each.
    const std::vector<std::string> prefixes = locator_prefixes(n, prefixes_count),
                                   warm_up = locator_prefixes(n, prefixes_count / 10, 6);
    // Spreads the CPU time of the whole batch over its lookups: 0.5 s for 10,000 prefixes is 50
    // microseconds each.
    const double each = 1.0 / static_cast<double>(prefixes.size());
    o = run.ours(ours_set, [&](Figures& f) {
      for (const bool shared : {true, false}) {
        ours::locator(warm_up, shared);
        const Stopwatch w;
        const Latency l = ours::locator(prefixes, shared);
        // Shared results use slots 0 to 2 and exclusive ones 4 to 6: median, CPU per lookup, p99.
        // The median stands where put() would store wall time, so took() can read it once it is
        // converted from microseconds to seconds.
        const size_t at = shared ? 0 : 4;
        f[at] = l.median_us * 1e-6;
        f[at + 1] = w.stop().cpu * each;
        f[at + 2] = l.p99_us * 1e-6;
      }
      return 0;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      lite::locator(warm_up);
      const Stopwatch w;
      const Latency l = lite::locator(prefixes);
      f[0] = l.median_us * 1e-6;
      f[1] = w.stop().cpu * each;
      f[2] = l.p99_us * 1e-6;
      return 0;
    });
    rows.compare("locator median", took(o), took(s), 1.0,
                 text("%zu prefixes, after %zu others looked up untimed on each side; CPU is per lookup", prefixes.size(),
                      warm_up.size()),
                 took(o, 4));
    // Built by hand because the p99 is not next to its CPU figure. Both locator rows show the same
    // CPU per lookup, since CPU time is only known for the batch.
    rows.compare("locator p99", {o.figures[2], o.figures[1]}, {s.figures[2], s.figures[1]}, 1.0, "",
                 Measured{o.figures[6], o.figures[5]});
  }
  if (wanted("totals")) {
    o = run.ours(ours_set, [&](Figures& f) {
      put(f, fastest([&] { return ours::totals(f[6], true); }));
      put(f, fastest([&] { return ours::totals(f[6], false); }), 2);
      f[4] = ours::read_files_whole();
      // Keeps the quickest of five plain reads of the files. The result is given in the note and
      // is not a row of its own.
      for (int pass = 1; pass < 5; ++pass) f[4] = std::min(f[4], ours::read_files_whole());
      return 0;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      put(f, fastest([&] { return lite::totals(f[6]); }));
      return 0;
    });
    rows.compare("totals pass (SET, NEXT to the end, every value summed)", took(o), took(s), 1.0,
                 text("%.0f / %.0f cards/s, the fastest of several passes; sums %.2f and %.2f; reading CARDS2.DAT and "
                      "CARDS2.MEM whole takes %.3f s",
                      nd / o.figures[0], nd / s.figures[0], o.figures[6], s.figures[6], o.figures[4]),
                 took(o, 2));
    // Tests the difference in both directions. Sums 0.40 apart count as equal and sums 0.60 apart
    // fail the run, but the remaining workloads still go on.
    if (o.figures[6] - s.figures[6] > 0.5 || s.figures[6] - o.figures[6] > 0.5) {
      std::printf("    THE SUMS DIFFER\n");
      run.failed = true;
    }
  }

  // 7. Change and delete, on copies of the loaded sets.
  if (wanted("change")) {
    // Chosen once in the parent and inherited by the children, so that both sides delete the same
    // cards.
    const std::vector<uint32_t> targets = delete_targets(n, changes);
    o = run.ours(fresh_copy(ours_set, "ours-change"), [&](Figures& f) {
      put(f, ours::change_and_delete(n, changes, targets, true));
      return 0;
    });
    // Needs a new copy, since the shared run has already changed and deleted cards in the first
    // one.
    const ChildResult x = run.ours(fresh_copy(ours_set, "ours-change"), [&](Figures& f) {
      put(f, ours::change_and_delete(n, changes, targets, false));
      return 0;
    });
    s = run.lite(fresh_copy(lite_set, "sqlite-change"), [&](Figures& f) {
      put(f, lite::change_and_delete(n, changes, targets));
      return 0;
    });
    // Counts the PUTs and DELETEs but not the GET before each. 10,000 PUTs and 10,000 DELETEs in 4
    // s would show as 5,000 statements/s.
    const double statements = static_cast<double>(changes + targets.size());
    rows.compare("change and delete", took(o), took(s), 1.0,
                 text("%zu PUTs of the value and %zu DELETEs, each after its GET, %.0f / %.0f statements/s; ours with "
                      "the commit deferred to the end, sqlite in one transaction",
                      changes, targets.size(), statements / o.figures[0], statements / s.figures[0]),
                 took(x));
    make_work_dir("ours-change");
    make_work_dir("sqlite-change");
  }

  // 8. The program's passes, each against the SQLite statement doing the same work.
  if (wanted("passes")) {
    std::printf("\nthe program's passes on the shared set:\n");
    o = run.ours(ours_set, [&](Figures& f) {
      uint64_t count = 0;
      put(f, fastest([&] { return ours::table_entry(f[6], count); }));
      f[7] = static_cast<double>(count);
      return count == n ? 0 : 1;
    });
    s = run.lite(lite_set, [&](Figures& f) {
      uint64_t count = 0;
      put(f, fastest([&] { return lite::sum_and_count(f[6], count); }));
      f[7] = static_cast<double>(count);
      return 0;
    });
    rows.compare("entering the card table (its totals pass) / SELECT sum(value), count(*)", took(o), took(s), 1.0,
                 text("totals %.2f and %.2f, counts %.0f and %.0f", o.figures[6], s.figures[6], o.figures[7], s.figures[7]));

    // Pairs a procedure of the program with the SQLite function writing comparable output. That
    // function takes the output path and sets the number of bytes written.
    struct Pass {
      const char* name;
      const char* procedure;
      const char* output;
      Measured (*lite)(const std::string&, uint64_t&);
      const char* statement;
    };
    const Pass passes[] = {
        {"listing by name (LASTN_RPT) to a file", "LASTN_RPT", "LISTING.PRN", lite::listing_lines,
         "SELECT of every column in name order, written as lines"},
        {"text export (CONVERT_ASC)", "CONVERT_ASC", "CARDS.TXT", lite::text_lines,
         "SELECT of its columns in name order, written as fixed lines"},
        {"dBASE export (CONVERT_DBF)", "CONVERT_DBF", "CARDS.DBF", lite::dbase_records,
         "SELECT of its fields in name order, written as dBASE records"},
    };
    const std::string out_dir = make_work_dir("pass-output");
    for (const Pass& p : passes) {
      // The path is put into VALDERON_PRINTER in the parent, before run.ours forks, so the child
      // finds it in its environment.
      const std::string output = out_dir + "/" + p.output;
      ::setenv("VALDERON_PRINTER", output.c_str(), 1);
      o = run.ours(ours_set, [&](Figures& f) {
        uint64_t bytes = 0;
        // The child's current directory is ours_set, so the two exports leave their file there.
        // Only LASTN_RPT goes to the printer path, hence the choice of path handed to
        // ours::procedure.
        const std::string written = std::string(ours_set) + "/" + p.output;
        put(f, fastest([&] {
              std::remove(output.c_str());
              return ours::procedure(p.procedure, std::string(p.procedure) == "LASTN_RPT" ? output : written, bytes);
            }));
        f[6] = static_cast<double>(bytes);
        return 0;
      });
      s = run.lite(lite_set, [&](Figures& f) {
        uint64_t bytes = 0;
        put(f, fastest([&] { return p.lite(output, bytes); }));
        f[6] = static_cast<double>(bytes);
        return 0;
      });
      rows.compare(p.name, took(o), took(s), 1.0,
                   text("sqlite: %s; written %.1f and %.1f MiB; %s", p.statement, mib(o.figures[6]), mib(s.figures[6]),
                        memory(o, s).c_str()));
      // SQLite wrote to this same path, so the file is removed before the next pass.
      std::remove(output.c_str());
    }
    make_work_dir("pass-output");
  }

  // 9. Stations: one station on a shared file against the same on a file opened exclusively,
  // and four stations (processes) sharing it, each statement committed as the program commits it.
  if (wanted("stations")) {
    // One copy serves both mixes and every station, because sharing the same files is what is
    // measured.
    const std::string dir = fresh_copy(ours_set, "ours-stations");
    std::printf("\nstations on one card file set (ours only; %.2f s each; a GET by CAR:NAME_KEY, and with PUTs\n"
                "a PUT of the value after every fourth GET, committed as the program commits it):\n",
                station_seconds);
    for (const bool with_puts : {true, false}) {
      // Adds up the statements of all stations and divides by the set duration, not by a measured
      // one: four stations with 5,000 statements each in 2 s give 10,000 per second.
      auto rate = [&](bool shared, int stations) {
        const std::vector<ChildResult> results = run_children(dir, stations, [&](int station, Figures& f) {
          f[0] = static_cast<double>(ours::station_mix(n, shared, with_puts, station, station_seconds));
          return 0;
        });
        double total = 0;
        for (const ChildResult& r : results) {
          total += r.figures[0];
          // run_children bypasses Run, so the peak and the failure flag are carried over here.
          run.ours_peak = std::max(run.ours_peak, r.peak_kib);
          run.failed |= !r.ok;
        }
        return total / station_seconds;
      };
      const double exclusive = rate(false, 1), shared = rate(true, 1), four = rate(true, 4);
      std::printf("  %s: exclusive %.6g, shared %.6g, 4 stations %.6g statements/s (shared / exclusive = %.3f)\n",
                  with_puts ? "GET and PUT" : "GET only", exclusive, shared, four, shared / exclusive);
      // The value is a quotient of rates: 30,000 statements/s from four stations against 10,000
      // from one gives 3.0.
      if (with_puts) rows.alone("    4 stations / 1 shared, GET and PUT", four / shared, "", true, 1.0);
      else rows.alone("    4 reading stations / 1 reading station", four / shared, "", true, 3.0);
    }
    make_work_dir("ours-stations");
  }

  // 10. The data-file utility: check, and export against SQLite writing the same CSV.
  if (wanted("utility")) {
    std::printf("\nvalderon-db on the loaded set (the program itself, in a child process; peak memory is its ru_maxrss):\n");
    // A check that reports problems also fails the run, not only one that could not finish.
    const ToolRun check = run_tool(ours_set, {"check", "CARDS2"});
    run.failed |= !check.ok;
    rows.alone(text("  check: %.3f s (cpu %.3f s)%s; peak memory MiB", check.took.wall, check.took.cpu,
                    check.ok ? "" : " (IT FAILED OR FOUND PROBLEMS)"),
               mib_of_kib(check.peak_kib), "", false, 64);
    if (rebuild_seconds > 0) rows.alone("    check / rebuild", check.took.wall / rebuild_seconds, "", false, 2.0);
    const std::string out = make_work_dir("utility-export");
    const ToolRun exported = run_tool(ours_set, {"export", out + "/cards.csv"});
    // The size must be read before the next line empties the directory. The path in out is used
    // again for SQLite's export.
    const double written = static_cast<double>(dir_size(out));
    make_work_dir("utility-export");
    s = run.lite(lite_set, [&](Figures& f) {
      uint64_t bytes = 0;
      put(f, lite::csv_export(out + "/cards.csv", bytes));
      f[6] = static_cast<double>(bytes);
      return 0;
    });
    make_work_dir("utility-export");
    // A failed export has no time worth comparing, so it is entered as a failed row and the run is
    // marked.
    if (!exported.ok) {
      rows.failed("  valderon-db export");
      run.failed = true;
    } else {
      rows.compare("  valderon-db export (CSV) / SELECT in id order written as CSV", exported.took, took(s), 1.0,
                   text("written %.1f and %.1f MiB; peak memory ours %.1f MiB", mib(written), mib(s.figures[6]),
                        mib_of_kib(exported.peak_kib)));
      rows.alone("    valderon-db export peak memory MiB", mib_of_kib(exported.peak_kib), "", false, 64);
    }
  }

  // The walk is empty if that workload was not wanted. The function's false result fails the run.
  if (wanted("utility") && !run_utility_passes(rows, ours_set, n, walk)) run.failed = true;

  std::printf("\n");
  // Covers the children started through Run and the stations. The peak of valderon-db is not
  // included, as it has rows of its own above.
  rows.alone(text("peak memory over every workload (sqlite %.1f MiB): ours MiB", mib_of_kib(run.lite_peak)),
             mib_of_kib(run.ours_peak), "", false, 16);
  std::printf("size on disk after the load: ours %.1f MiB, sqlite %.1f MiB\n", mib(static_cast<double>(ours_size)),
              mib(static_cast<double>(lite_size)));
  // The spinners are still running at this point, so the closing load includes them while the
  // opening one does not.
  std::printf("load average at the start %s, at the end %s; %d busy processes\n", start_load.c_str(),
              load_average().c_str(), busy.count());
  rows.summary();
  remove_work_dirs();
  if (run.failed) std::printf("SOME WORKLOAD FAILED (see the messages above)\n");
  // Depends on run.failed alone; what the rows' own summary says does not change the return value.
  return run.failed ? 1 : 0;
}

}  // namespace vd::bench
