/*
 * Fills a SQLite database with cards through one prepared INSERT. create() opens the file, makes
 * the table and begins the transaction; add() puts in one row a call; finish() makes the indexes,
 * commits and closes. A step that fails goes through failed(), which keeps the error text for the
 * caller.
 */
#include "tools/valderon_db/sqlite_cards.h"

#include <sqlite3.h>

namespace vd::db {

namespace {

constexpr const char* kTable =
    "CREATE TABLE cards(lastname TEXT, firstname TEXT, company TEXT, number TEXT, year INTEGER, price REAL,"
    " value REAL, scanimage TEXT, notes TEXT)";
// The numbers are the positions add() binds, so a column put in here shifts the ones there.
constexpr const char* kInsert =
    "INSERT INTO cards(rowid, lastname, firstname, company, number, year, price, value, scanimage, notes)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kIndexes =
    "CREATE INDEX name_key ON cards(lastname COLLATE NOCASE, firstname COLLATE NOCASE, year);"
    "CREATE INDEX year_key ON cards(year, lastname COLLATE NOCASE, firstname COLLATE NOCASE);"
    "CREATE INDEX company_key ON cards(company COLLATE NOCASE, lastname COLLATE NOCASE,"
    " firstname COLLATE NOCASE, year)";

}  // namespace

SqliteCards::~SqliteCards() {
  // The statement goes first, because sqlite3_close refuses a connection that still has one. Both
  // calls accept null, as after finish().
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

// The result is false in every case, so that callers can write `code == SQLITE_OK ||
// failed(code)`. Once set, disk_full_ stays set.
bool SqliteCards::failed(int code) {
  disk_full_ = disk_full_ || code == SQLITE_FULL || sqlite3_extended_errcode(db_) == SQLITE_FULL;
  error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return false;
}

bool SqliteCards::exec(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || failed(code);
}

bool SqliteCards::create(const std::string& path) {
  const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
  if (code != SQLITE_OK) return failed(code);
  if (!exec("PRAGMA journal_mode=OFF") || !exec("PRAGMA synchronous=OFF") || !exec(kTable) || !exec("BEGIN"))
    return false;
  const int prepared = sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr);
  return prepared == SQLITE_OK || failed(prepared);
}

bool SqliteCards::add(const SqliteCard& c) {
  // SQLITE_STATIC makes SQLite keep the pointer, not a copy: the card's texts must stay unchanged
  // until the step below is done.
  auto text = [&](int at, std::string_view s) {
    // An empty text is '', not NULL.
    sqlite3_bind_text(insert_, at, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  };
  sqlite3_bind_int64(insert_, 1, c.record);
  text(2, c.lastname);
  text(3, c.firstname);
  text(4, c.company);
  text(5, c.number);
  sqlite3_bind_int64(insert_, 6, c.year);
  sqlite3_bind_double(insert_, 7, c.price);
  sqlite3_bind_double(insert_, 8, c.value);
  text(9, c.scanimage);
  text(10, c.notes);
  const int code = sqlite3_step(insert_);
  // Reset after a failure as well, since a stepped statement takes no new bindings before it.
  sqlite3_reset(insert_);
  return code == SQLITE_DONE || failed(code);
}

bool SqliteCards::finish() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (!exec(kIndexes) || !exec("COMMIT")) return false;
  const int code = sqlite3_close(db_);
  // db_ is still set here, so that failed() can read the message and the destructor can close it.
  if (code != SQLITE_OK) return failed(code);
  db_ = nullptr;
  return true;
}

}  // namespace vd::db
