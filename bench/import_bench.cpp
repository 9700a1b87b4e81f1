/*
 * Writes one generated CSV, has both importers load it in forked children, and prints their times
 * and memory against the goals. measure() runs a side: it forks, enters the side's directory and
 * reads the child's usage when it ends. ours() replaces that child with the valderon-db tool,
 * while lite() parses and inserts within it. As the children change directory, the CSV path must
 * be valid from there too. The set made in the last run is kept for a final import that skips
 * duplicates.
 */
#include "bench/import_bench.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/busy.h"
#include "bench/card_set.h"

namespace vd::bench {

namespace {

// The nine columns stand in the order in which write_csv emits them and lite binds them; a change
// of order has to be made in all three places.
constexpr const char* kHeader = "lastname,firstname,company,number,year,price,value,scanimage,notes\r\n";

// Works on integers, so no rounding comes in: 1205 gives 12.05 and 1200 gives 12.00. Amounts are
// expected to be zero or more.
std::string money(int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  return buf;
}

// The CSV as a spreadsheet would hold the cards: notes as one quoted text, its lines of 30
// joined by line feeds.
void write_csv(const std::string& path, uint64_t n) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fputs(kHeader, out);
  for (uint64_t i = 0; i < n; ++i) {
    const Card c = make_card(i, n);
    std::string notes;
    // Empty lines are dropped and the line feed goes before every kept line but the first: "a", ""
    // and "b" become a, line feed, b.
    for (const std::string& line : c.notes)
      if (!line.empty()) notes += (notes.empty() ? "" : "\n") + line;
    // Only the notes are quoted, so the other texts must hold no comma, quote or line break, and
    // the notes no double quote.
    std::string row = c.lastname + "," + c.firstname + "," + c.company + "," + c.number + "," + std::to_string(c.year) +
                      "," + money(c.price_cents) + "," + money(c.value_cents) + "," + c.scanimage + ",\"" + notes +
                      "\"\r\n";
    std::fwrite(row.data(), 1, row.size(), out);
  }
  // Closing writes out the last buffered bytes, so a full disk may show only here.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

struct Side {
  bool ok = false;
  double wall = 0, cpu = 0;
  double peak_mib = 0;
};

// Runs body in a child process in dir: its wall time, the CPU time of the whole process and its
// peak resident memory, from the system's account of the child.
Side measure(const std::string& dir, const std::function<int()>& body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const double start = now_seconds();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // This status stands when chdir fails or body throws, so both count as a failed side.
    int status = 2;
    try {
      if (::chdir(dir.c_str()) == 0) status = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "valderon-bench: %s\n", e.what());
    }
    std::fflush(nullptr);
    // Leaves without running the exit handlers and destructors inherited from the parent, which is
    // why the streams are flushed by hand just before.
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Side m;
  m.wall = now_seconds() - start;
  // A child ended by a signal counts as failed, as does one with a nonzero exit code.
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Linux gives ru_maxrss in KiB: 65536 becomes 64 MiB.
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

// Looks beside the running executable, so the tool is found whatever directory the child has
// changed to.
std::string tool_path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "valderon-db").string();
}

// A successful exec never returns, so the process measured is the tool itself. Reaching the end
// means that exec failed, and 127 makes measure() report the side as failed.
int ours(const std::string& csv, bool skip_duplicates = false) {
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  const std::string tool = tool_path();
  if (skip_duplicates)
    ::execl(tool.c_str(), "valderon-db", "import", csv.c_str(), "--skip-duplicates", static_cast<char*>(nullptr));
  else
    ::execl(tool.c_str(), "valderon-db", "import", csv.c_str(), static_cast<char*>(nullptr));
  return 127;
}

// SQLite's side: the CSV read in pieces and split as RFC 4180 has it, each row inserted through
// one prepared statement, all in one transaction, into a table with the three indexes.
int lite(const std::string& csv) {
  sqlite3* db = nullptr;
  if (sqlite3_open("cards.db", &db) != SQLITE_OK) return 2;
  auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  // Each step runs only if those before it succeeded; the first failure leaves ok false, skips the
  // remaining work and ends in status 2.
  bool ok = exec("CREATE TABLE cards(id INTEGER PRIMARY KEY, lastname TEXT, firstname TEXT, company TEXT, number TEXT,"
                 " year INTEGER, price REAL, value REAL, scanimage TEXT, notes TEXT)") &&
            exec("CREATE INDEX name_key ON cards(lastname COLLATE NOCASE, firstname COLLATE NOCASE, year);"
                 "CREATE INDEX year_key ON cards(year, lastname COLLATE NOCASE, firstname COLLATE NOCASE);"
                 "CREATE INDEX company_key ON cards(company COLLATE NOCASE, lastname COLLATE NOCASE,"
                 " firstname COLLATE NOCASE, year);") &&
            exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO cards(lastname, firstname, company, number, year, price, value, scanimage,"
                                " notes) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                -1, &st, nullptr) == SQLITE_OK;
  std::FILE* in = std::fopen(csv.c_str(), "rb");
  ok = ok && in;
  std::vector<std::string> fields(1);
  bool quoted = false, header = true;
  char buf[65536];
  size_t n;
  auto row_done = [&] {
    // The first row holds the column names. An empty line gives a single field, not nine, and is
    // left out.
    if (header) {
      header = false;
    } else if (fields.size() == 9) {
      // Fields count from 0 and parameters from 1, so fields[4], the year, goes to ?5. The id is
      // not bound, so SQLite assigns it. SQLITE_TRANSIENT makes SQLite copy each text, as the
      // strings are replaced for the next row.
      for (int i = 0; i < 9; ++i) {
        if (i == 4) sqlite3_bind_int(st, 5, std::atoi(fields[4].c_str()));
        else if (i == 5 || i == 6) sqlite3_bind_double(st, i + 1, std::atof(fields[static_cast<size_t>(i)].c_str()));
        else sqlite3_bind_text(st, i + 1, fields[static_cast<size_t>(i)].data(),
                               static_cast<int>(fields[static_cast<size_t>(i)].size()), SQLITE_TRANSIENT);
      }
      ok = ok && sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    // One empty field must remain, because the parser appends to fields.back().
    fields.assign(1, std::string());
  };
  // Like quoted and fields, this lives outside the read loop, so a row or a doubled quote cut by
  // the end of a 64 KiB piece carries on in the next.
  bool after_quote = false;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (quoted) {
        // A quote inside quotes is first taken as the closing one; if another follows at once, the
        // pair stood for one quote and the text goes on. "a""b" thus yields a"b.
        if (c == '"') {
          quoted = false;
          after_quote = true;
        } else {
          fields.back().push_back(c);
        }
      } else if (c == '"') {
        if (after_quote) fields.back().push_back('"');  // a doubled quote
        quoted = true;
        after_quote = false;
      } else if (c == ',') {
        fields.emplace_back();
        after_quote = false;
      } else if (c == '\n') {
        // Line feeds within quotes are taken by the first branch, so notes of several lines stay
        // in one row.
        row_done();
        after_quote = false;
      } else if (c != '\r') {
        fields.back().push_back(c);
        after_quote = false;
      }
    }
  }
  if (in) std::fclose(in);
  // The statement has to be finalized before sqlite3_close, which refuses a connection that still
  // has one.
  sqlite3_finalize(st);
  ok = ok && exec("COMMIT");
  sqlite3_close(db);
  return ok ? 0 : 2;
}


const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

// The exit code tells only whether the sides ran; a missed goal is printed but does not change it.
// runs must be at least 1, as the final pass needs the set made in the loop.
int run_import_bench(uint64_t cards, int runs, int busy) {
  const std::string dir = make_work_dir("import-csv");
  const std::string csv = dir + "/cards.csv";
  write_csv(csv, cards);
  std::printf("valderon-bench import: %llu cards, CSV of %.1f MiB, %ld cores, SQLite %s\n",
              static_cast<unsigned long long>(cards), static_cast<double>(std::filesystem::file_size(csv)) / (1 << 20),
              ::sysconf(_SC_NPROCESSORS_ONLN), sqlite3_libversion());
  std::printf("(ours: valderon-db import into an empty directory, the set opened shared as always; sqlite: the same CSV\n"
              " read and inserted in one transaction into a table with the three indexes, its default journal and\n"
              " synchronous; each side a process of its own, CPU time is user + system of the whole process)\n");
  const BusyProcesses spinning(busy);
  if (spinning.count() > 0) std::printf("(%d processes spin beside the benchmark for the whole run)\n", spinning.count());
  bool failed = false;
  std::string loaded;
  for (int run = 1; run <= runs; ++run) {
    const std::string before = load_average();
    loaded = make_work_dir("import-ours");
    const Side o = measure(loaded, [&] { return ours(csv); });
    const Side s = measure(make_work_dir("import-sqlite"), [&] { return lite(csv); });
    failed |= !o.ok || !s.ok;
    // Below 1 ours is faster: 3.00 s against 4.00 s gives 0.750.
    const double ratio = s.wall > 0 ? o.wall / s.wall : 0;
    std::printf("run %d: import: %.2f / %.2f s = %.3f   [goal <= 1.00: %s]%s\n", run, o.wall, s.wall, ratio,
                verdict(ratio <= 1.0), o.ok && s.ok ? "" : "   (A SIDE FAILED)");
    std::printf("    CPU time: ours %.2f s, sqlite %.2f s (%.2f x); peak memory: ours %.1f MiB [goal < 64 MiB: %s], "
                "sqlite %.1f MiB\n",
                o.cpu, s.cpu, s.cpu > 0 ? o.cpu / s.cpu : 0, o.peak_mib, verdict(o.peak_mib < 64), s.peak_mib);
    std::printf("    load average before %s, after %s\n", before.c_str(), load_average().c_str());
    std::fflush(stdout);
  }
  // The same file again into the set it made, leaving out every card (each is equal to one there):
  // the set's cards are held by their fingerprints, 16 bytes a card.
  const std::string before = load_average();
  const Side again = measure(loaded, [&] { return ours(csv, true); });
  failed |= !again.ok;
  std::printf("again with --skip-duplicates into the set of %llu cards: %.2f s, CPU time %.2f s, peak memory %.1f MiB "
              "[goal < 64 MiB: %s]%s\n",
              static_cast<unsigned long long>(cards), again.wall, again.cpu, again.peak_mib, verdict(again.peak_mib < 64),
              again.ok ? "" : "   (IT FAILED)");
  std::printf("    load average before %s, after %s\n", before.c_str(), load_average().c_str());
  make_work_dir("import-ours");
  make_work_dir("import-sqlite");
  remove_work_dirs();
  return failed ? 1 : 0;
}

}  // namespace vd::bench
