#include "bench/utility_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/bench_process.h"
#include "bench/card_set.h"
#include "bench/utility_bench.h"
#include "tools/valderon_db/sqlite_cards.h"

namespace vd::bench {

namespace {

const char* verdict(bool met) { return met ? "met" : "NOT met"; }
double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// SQLite's side of the export: the bench's cards straight into the writer the export uses, the
// file synced as the export syncs it.
double sqlite_import(uint64_t n) {
  const double start = now_seconds();
  db::SqliteCards out;
  if (!out.create("cards.db")) throw std::runtime_error("SQLite: " + out.error());
  for (uint64_t i = 0; i < n; ++i) {
    const Card c = make_card(i, n);
    // The notes as the export gives them: the rows that are there, joined by line feeds.
    std::string notes;
    for (const std::string& line : c.notes)
      if (!line.empty()) notes += (notes.empty() ? "" : "\n") + line;
    db::SqliteCard row;
    row.record = static_cast<int64_t>(i + 1);
    row.lastname = c.lastname;
    row.firstname = c.firstname;
    row.company = c.company;
    row.number = c.number;
    row.year = c.year;
    row.price = static_cast<double>(c.price_cents) / 100.0;
    row.value = static_cast<double>(c.value_cents) / 100.0;
    row.scanimage = c.scanimage;
    row.notes = notes;
    if (!out.add(row)) throw std::runtime_error("SQLite: " + out.error());
  }
  if (!out.finish()) throw std::runtime_error("SQLite: " + out.error());
  const int fd = ::open("cards.db", O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync cards.db");
  ::close(fd);
  return now_seconds() - start;
}

void tool_line(const char* name, const ToolRun& r) {
  std::printf("  %s: %.3f s (cpu %.3f s), peak memory %.1f MiB [goal < 64 MiB: %s]%s\n", name, r.seconds,
              r.cpu_seconds, mib(r.peak_kib), verdict(r.peak_kib < 64 * 1024), r.ok ? "" : "   (IT FAILED)");
}

void ratio_line(const char* name, double ours, double theirs, const char* what) {
  std::printf("    %s / %s = %.3f / %.3f s = %.3f [goal <= 1.50: %s]\n", name, what, ours, theirs, ours / theirs,
              verdict(ours <= 1.5 * theirs));
}

}  // namespace

bool run_utility_passes(const std::string& set_dir, uint64_t n, double walk_seconds) {
  std::printf("\nvalderon-db finding, reporting and exporting to SQLite on the loaded set (the program itself, in a\n"
              "child process, its output thrown away; it opens the set shared, as a station does):\n");
  const ToolRun find = run_tool(set_dir, {"find", "--company", "Topps"});
  tool_line("find --company Topps (a twelfth of the cards, in CAR:COMPANY_KEY)", find);
  const ToolRun report = run_tool(set_dir, {"report", "--by", "year"});
  tool_line("report --by year (every card, in record-number order)", report);
  if (walk_seconds > 0) {
    ratio_line("find", find.seconds, walk_seconds, "ordered walk");
    ratio_line("report", report.seconds, walk_seconds, "ordered walk");
  } else {
    std::printf("    (the ordered walk did not run: find and report / walk not judged)\n");
  }

  const std::string out = make_work_dir("utility-sqlite");
  const ToolRun exported = run_tool(set_dir, {"export", "--sqlite", out + "/cards.db"});
  const double written = static_cast<double>(dir_size(out)) / (1024.0 * 1024.0);
  make_work_dir("utility-sqlite");  // empties it
  const ChildResult lite = run_child(out, [&](std::array<double, 8>& f) {
    f[0] = sqlite_import(n);
    return 0;
  });
  make_work_dir("utility-sqlite");
  tool_line("export --sqlite", exported);
  std::printf("    %.1f MiB written; SQLite's own import of the same cards %.3f s, peak memory %.1f MiB%s\n", written,
              lite.figures[0], mib(lite.peak_kib), lite.ok ? "" : "   (IT FAILED)");
  if (lite.ok) ratio_line("export --sqlite", exported.seconds, lite.figures[0], "SQLite's import");
  std::fflush(stdout);
  return find.ok && report.ok && exported.ok && lite.ok;
}

}  // namespace vd::bench
