// SQLite's side of every workload: the same cards in one table of cards.db, with the three
// indexes of the card keys (text columns COLLATE NOCASE, as the keys ignore case).
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "bench/bench_process.h"
#include "bench/card_set.h"
#include "bench/sqlite_db.h"
#include "bench/workloads.h"

namespace vd::bench::lite {

namespace {

// There is no IF NOT EXISTS, so this fails in a directory whose cards.db already has the table.
void create_table(Database& db, bool with_indexes) {
  // The id is SQLite's own row number. The insert leaves it out, so in a fresh table card i gets
  // id i + 1, the numbering change_and_delete relies on.
  db.exec("CREATE TABLE cards(id INTEGER PRIMARY KEY, lastname TEXT, firstname TEXT, company TEXT, number TEXT,"
          " year INTEGER, price REAL, value REAL, scanimage TEXT, notes TEXT)");
  if (with_indexes) db.exec(kIndexes);
}

// The positions follow the column list of kInsert. All nine are bound anew for each card, as a
// reset keeps the old values. Amounts go from whole cents to a REAL: 1250 becomes 12.5.
void insert(Statement& st, const Card& c) {
  st.text(1, c.lastname);
  st.text(2, c.firstname);
  st.text(3, c.company);
  st.text(4, c.number);
  sqlite3_bind_int(st.get(), 5, c.year);
  sqlite3_bind_double(st.get(), 6, static_cast<double>(c.price_cents) / 100.0);
  sqlite3_bind_double(st.get(), 7, static_cast<double>(c.value_cents) / 100.0);
  st.text(8, c.scanimage);
  st.text(9, c.notes_text());
  st.run();
}

const char* kInsert =
    "INSERT INTO cards(lastname, firstname, company, number, year, price, value, scanimage, notes)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Every column of the row, the way a program reading a card takes it.
uint64_t read_row(sqlite3_stmt* st) {
  uint64_t bytes = 0;
  for (int col = 0; col < 10; ++col) {
    // Asking for the text makes SQLite fetch it, and the length is asked for afterwards. A number
    // adds 1 when it is not zero; the total only shows the callers that something was read.
    if (sqlite3_column_type(st, col) == SQLITE_TEXT) {
      sqlite3_column_text(st, col);
      bytes += static_cast<uint64_t>(sqlite3_column_bytes(st, col));
    } else {
      bytes += static_cast<uint64_t>(sqlite3_column_double(st, col) != 0);
    }
  }
  return bytes;
}

}  // namespace

std::string version() { return sqlite3_libversion(); }

Load bulk_load(uint64_t n, bool with_indexes) {
  Database db;
  // Set before BEGIN, because SQLite refuses to change this setting inside a transaction.
  db.exec("PRAGMA synchronous=OFF");
  create_table(db, with_indexes);
  const Stopwatch w;
  db.exec("BEGIN");
  {
    Statement st(db, kInsert);
    for (uint64_t i = 0; i < n; ++i) insert(st, make_card(i, n));
  }
  db.exec("COMMIT");
  return {w.stop()};
}

Measured durable_add(uint64_t n, uint64_t count, bool wal) {
  Database db;
  db.exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
  db.exec("PRAGMA synchronous=FULL");
  create_table(db, true);
  Statement st(db, kInsert);
  const Stopwatch w;
  // No transaction is opened, so each insert commits by itself and its sync falls within the
  // measured time.
  for (uint64_t i = 0; i < count; ++i) insert(st, make_card(i, n));
  return w.stop();
}

Measured durable_add_loaded(uint64_t n, uint64_t count) {
  Database db;
  db.exec("PRAGMA journal_mode=DELETE");
  db.exec("PRAGMA synchronous=FULL");
  Statement st(db, kInsert);
  const Stopwatch w;
  // Takes cards past those already loaded: with n = 1,000 the first is card 1,000 of a 2,000-card
  // pool. The table and its indexes must exist, as nothing here creates them.
  for (uint64_t i = 0; i < count; ++i) insert(st, make_card(n + i, 2 * n));
  return w.stop();
}

// Meant for a table loaded without indexes; where one of these names already exists the statement
// fails.
Measured create_indexes() {
  Database db;
  const Stopwatch w;
  db.exec(kIndexes);
  return w.stop();
}

Measured ordered_walk(uint64_t& cards) {
  Database db;
  Statement st(db, std::string("SELECT ") + kColumns + " FROM cards INDEXED BY name_key " + kNameOrder);
  cards = 0;
  uint64_t bytes = 0;
  const Stopwatch w;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    bytes += read_row(st.get());
    ++cards;
  }
  const Measured m = w.stop();
  // Rows without a single byte or nonzero number mean that the columns were not really read, so
  // the time would be worthless.
  if (bytes == 0 && cards != 0) throw std::runtime_error("walk read nothing");
  return m;
}

Latency locator(const std::vector<std::string>& prefixes) {
  Database db;
  // A seek and not a match: the six rows start at the first last name not below the prefix, and
  // may run past the names that begin with it.
  Statement st(db, std::string("SELECT ") + kColumns + " FROM cards INDEXED BY name_key"
                       " WHERE lastname COLLATE NOCASE >= ?1 " + kNameOrder + " LIMIT 6");
  std::vector<double> times;
  times.reserve(prefixes.size());
  uint64_t bytes = 0;
  for (const std::string& prefix : prefixes) {
    const double start = now_seconds();
    st.text(1, prefix);
    while (sqlite3_step(st.get()) == SQLITE_ROW) bytes += read_row(st.get());
    // The reset is inside the timed span and has to come before the next bind, which SQLite
    // refuses on a statement still in progress.
    sqlite3_reset(st.get());
    times.push_back(now_seconds() - start);
  }
  if (bytes == 0 && !prefixes.empty()) throw std::runtime_error("locator read nothing");
  return latency_of(std::move(times));
}

Measured totals(double& sum) {
  Database db;
  Statement st(db, "SELECT sum(value) FROM cards");
  const Stopwatch w;
  if (sqlite3_step(st.get()) != SQLITE_ROW) throw std::runtime_error("sum gave no row");
  sum = sqlite3_column_double(st.get(), 0);
  return w.stop();
}

Measured change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets) {
  Database db;
  Statement update(db, "UPDATE cards SET value = ?1 WHERE id = ?2");
  Statement remove(db, "DELETE FROM cards WHERE id = ?1");
  Random r(kSeed + 9);
  const Stopwatch w;
  // One transaction around both loops, so the syncs of a commit are paid once and not for every
  // statement.
  db.exec("BEGIN");
  for (size_t i = 0; i < puts; ++i) {
    // The id is drawn before the value; swapping the two draws would change which cards get which
    // values under the same seed. The same id may come up more than once.
    const auto id = static_cast<sqlite3_int64>(1 + r.below(n));
    sqlite3_bind_double(update.get(), 1, static_cast<double>(1 + r.below(9'999'999)) / 100.0);
    sqlite3_bind_int64(update.get(), 2, id);
    update.run();
  }
  // The deletes follow the updates, so no update aims at a row this run has already removed. A
  // DELETE that finds no row still ends in SQLITE_DONE and passes unnoticed.
  for (uint32_t record : targets) {
    sqlite3_bind_int64(remove.get(), 1, record);
    remove.run();
  }
  db.exec("COMMIT");
  return w.stop();
}

}  // namespace vd::bench::lite
