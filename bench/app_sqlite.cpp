// SQLite's side of the application measures, on cards.db as the engine benchmark loads it (the
// name key is its index name_key): the sum of the values and the first six rows in name order;
// the six rows at or after a typed last name; the six rows after a page's last row, and the one
// row after it; an autocommit UPDATE of one row's value (synchronous FULL, journal DELETE).
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/app_bench.h"
#include "bench/bench_process.h"

namespace vd::bench::app_side {

namespace {

constexpr const char* kColumns = "id, lastname, firstname, company, number, year, price, value, scanimage, notes";
constexpr const char* kNameOrder = " ORDER BY lastname COLLATE NOCASE, firstname COLLATE NOCASE, year, id";

class Db {
 public:
  Db() {
    if (sqlite3_open("cards.db", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  }
  ~Db() { sqlite3_close(db_); }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    return st;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The page's key position: the last row read.
struct Position {
  std::string last, first;
  int year = 0;
  int64_t id = 0;
};

// Steps the statement to its end, reading every column of every row as a program showing the
// rows would; the last row's key position.
int read_rows(sqlite3_stmt* st, Position* at = nullptr) {
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int col = 0; col < 10; ++col) sqlite3_column_text(st, col);
    if (at) {
      at->id = sqlite3_column_int64(st, 0);
      at->last = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      at->first = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      at->year = sqlite3_column_int(st, 5);
    }
  }
  sqlite3_reset(st);
  return rows;
}

void bind(sqlite3_stmt* st, const Position& p) {
  sqlite3_bind_text(st, 1, p.last.data(), static_cast<int>(p.last.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, p.first.data(), static_cast<int>(p.first.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 3, p.year);
  sqlite3_bind_int64(st, 4, p.id);
}

}  // namespace

AppFigures lite(const std::vector<std::string>& prefixes, size_t repeats) {
  Db db;
  db.exec("PRAGMA synchronous=FULL");
  db.exec("PRAGMA journal_mode=DELETE");
  AppFigures f;
  sqlite3_stmt* sum = db.prepare("SELECT sum(value), count(*) FROM cards");
  sqlite3_stmt* first = db.prepare(std::string("SELECT ") + kColumns + " FROM cards" + kNameOrder + " LIMIT 6");
  const std::string after = std::string("SELECT ") + kColumns +
                            " FROM cards WHERE (lastname COLLATE NOCASE, firstname COLLATE NOCASE, year, id)"
                            " > (?1, ?2, ?3, ?4)" + kNameOrder;
  sqlite3_stmt* page = db.prepare(after + " LIMIT 6");
  sqlite3_stmt* one = db.prepare(after + " LIMIT 1");
  sqlite3_stmt* find = db.prepare(std::string("SELECT ") + kColumns +
                                  " FROM cards WHERE lastname COLLATE NOCASE >= ?1" + kNameOrder + " LIMIT 6");
  sqlite3_stmt* update = db.prepare("UPDATE cards SET value = ?1 WHERE id = ?2");

  const double cpu_start = cpu_seconds();
  double start = now_seconds();
  if (sqlite3_step(sum) != SQLITE_ROW) throw std::runtime_error("no sum");
  sqlite3_column_double(sum, 0);
  sqlite3_reset(sum);
  Position at;
  read_rows(first, &at);
  f.enter_s = now_seconds() - start;
  f.enter_cpu_s = cpu_seconds() - cpu_start;

  std::vector<double> times;
  for (const std::string& prefix : prefixes) {
    start = now_seconds();
    sqlite3_bind_text(find, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
    read_rows(find);
    times.push_back(now_seconds() - start);
  }
  f.locator = latency_of(times);

  times.clear();
  for (size_t i = 0; i < repeats; ++i) {
    start = now_seconds();
    bind(page, at);
    read_rows(page, &at);  // past the end nothing more is read and the page stays, as the table's
    times.push_back(now_seconds() - start);
  }
  f.page_down = latency_of(times);

  times.clear();
  for (size_t i = 0; i < repeats; ++i) {
    start = now_seconds();
    bind(one, at);
    read_rows(one, &at);
    times.push_back(now_seconds() - start);
  }
  f.scroll = latency_of(times);

  times.clear();
  for (size_t i = 0; i < repeats; ++i) {
    start = now_seconds();
    sqlite3_bind_double(update, 1, static_cast<double>(100 + i % 900));
    sqlite3_bind_int64(update, 2, at.id);
    if (sqlite3_step(update) != SQLITE_DONE) throw std::runtime_error("UPDATE failed");
    sqlite3_reset(update);
    times.push_back(now_seconds() - start);
  }
  f.change = latency_of(times);

  for (sqlite3_stmt* st : {sum, first, page, one, find, update}) sqlite3_finalize(st);
  return f;
}

}  // namespace vd::bench::app_side
