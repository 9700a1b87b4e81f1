/*
 * Runs the tool's find and report against the time of the ordered walk, then its SQLite export
 * against an import of the same cards made here. Tool runs go through run_tool and the import
 * through run_child, so each has its own process and its own peak memory. The results end up in
 * the caller's JudgedRows. Export and import use the same work directory in turn, so it is emptied
 * between them, and whatever is to be known of a file is taken before that.
 */
#include "bench/utility_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/card_set.h"
#include "bench/utility_bench.h"
#include "tools/valderon_db/sqlite_cards.h"

namespace vd::bench {

namespace {

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

template <typename... A>
std::string text(const char* format, A... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// SQLite's side of the export: the bench's cards straight into the writer the export uses, the
// file synced as the export syncs it.
Measured sqlite_import(uint64_t n) {
  const Stopwatch took;
  db::SqliteCards out;
  if (!out.create("cards.db")) throw std::runtime_error("SQLite: " + out.error());
  std::string notes;
  for (uint64_t i = 0; i < n; ++i) {
    const Card c = make_card(i, n);
    // The notes as the export gives them: the rows that are there, joined by line feeds.
    notes.clear();
    // Empty rows leave no blank line behind: "a", "", "b" give "a" and "b" with a single line feed
    // between them.
    for (const std::string& line : c.notes)
      if (!line.empty()) notes += (notes.empty() ? "" : "\n") + line;
    db::SqliteCard row;
    // Card i becomes record i + 1, as record numbers start at 1.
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
  // The writer is finished first, so its data has reached the file. On Linux fsync flushes the
  // file itself, whichever descriptor wrote it, so one opened only for reading will do.
  const int fd = ::open("cards.db", O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync cards.db");
  ::close(fd);
  return took.stop();
}

// A pass against the walk: its time over the walk's, and its peak memory.
bool against_walk(JudgedRows& rows, const char* name, const ToolRun& r, const std::optional<Measured>& walk) {
  if (!r.ok) {
    rows.failed(text("  valderon-db %s", name));
    return false;
  }
  if (walk)
    rows.alone(text("  valderon-db %s: %.3f s (cpu %.3f s) / the ordered walk %.3f s (cpu %.3f s)", name, r.took.wall,
                    r.took.cpu, walk->wall, walk->cpu),
               r.took.wall / walk->wall, "", false, 1.5);
  else
    std::printf("  valderon-db %s: %.3f s (cpu %.3f s); the ordered walk did not run: not judged\n", name, r.took.wall,
                r.took.cpu);
  // Judged even when there is no walk to compare with, since the limit of 64 MiB does not depend
  // on it.
  rows.alone(text("    valderon-db %s peak memory MiB", name), mib(r.peak_kib), "", false, 64);
  return true;
}

}  // namespace

bool run_utility_passes(JudgedRows& rows, const std::string& set_dir, uint64_t n, std::optional<Measured> walk) {
  std::printf("\nvalderon-db finding, reporting and exporting to SQLite on the loaded set (the program itself, in a\n"
              "child process, its output thrown away, the set opened shared):\n");
  bool ok = against_walk(rows, "find --company Topps (a twelfth of the cards, in CAR:COMPANY_KEY)",
                         run_tool(set_dir, {"find", "--company", "Topps"}), walk);
  // The call stands left of "&& ok" so that the report runs even when find has failed; the other
  // way round it would be skipped.
  ok = against_walk(rows, "report --by year (every card, in record-number order)",
                    run_tool(set_dir, {"report", "--by", "year"}), walk) && ok;

  const std::string out = make_work_dir("utility-sqlite");
  const ToolRun exported = run_tool(set_dir, {"export", "--sqlite", out + "/cards.db"});
  // Has to be measured before the next line empties the directory.
  const double written = static_cast<double>(dir_size(out)) / (1024.0 * 1024.0);
  make_work_dir("utility-sqlite");  // empties it
  const ChildResult lite = run_child(out, [&](Figures& f) {
    const Measured m = sqlite_import(n);
    f[0] = m.wall;
    f[1] = m.cpu;
    // What making the cards alone takes of that.
    const Stopwatch making;
    // The lengths are added up and decide the child's exit code, so the loop that makes the cards
    // cannot be optimised away. Its time is only reported beside the result, not taken off
    // SQLite's.
    size_t bytes = 0;
    for (uint64_t i = 0; i < n; ++i) bytes += make_card(i, n).lastname.size();
    f[2] = making.stop().wall;
    return bytes > 0 ? 0 : 1;
  });
  make_work_dir("utility-sqlite");
  // A ratio needs both sides, so one failure gives up the whole comparison, the export's memory
  // row included.
  if (!exported.ok || !lite.ok) {
    rows.failed("  valderon-db export --sqlite / SQLite's own import of the same cards");
    return false;
  }
  rows.compare("  valderon-db export --sqlite / SQLite's own import of the same cards", exported.took,
               {lite.figures[0], lite.figures[1]}, 1.5,
               text("%.1f MiB written; peak memory ours %.1f MiB, sqlite %.1f MiB; making the cards takes %.3f s of "
                    "SQLite's time", written, mib(exported.peak_kib), mib(lite.peak_kib), lite.figures[2]));
  rows.alone("    valderon-db export --sqlite peak memory MiB", mib(exported.peak_kib), "", false, 64);
  return ok;
}

}  // namespace vd::bench
