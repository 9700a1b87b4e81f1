// The cards' SQLite database as both the engine workloads and the program's passes use it: one
// table of cards in cards.db with the three indexes of the card keys (text columns COLLATE NOCASE,
// as the keys ignore case), and small owners of a connection and of a prepared statement.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace vd::bench::lite {

inline constexpr const char* kDatabase = "cards.db";
inline constexpr const char* kColumns = "id, lastname, firstname, company, number, year, price, value, scanimage, notes";
inline constexpr const char* kIndexes =
    "CREATE INDEX name_key ON cards(lastname COLLATE NOCASE, firstname COLLATE NOCASE, year);"
    "CREATE INDEX year_key ON cards(year, lastname COLLATE NOCASE, firstname COLLATE NOCASE);"
    "CREATE INDEX company_key ON cards(company COLLATE NOCASE, lastname COLLATE NOCASE,"
    " firstname COLLATE NOCASE, year);";
inline constexpr const char* kNameOrder = "ORDER BY lastname COLLATE NOCASE, firstname COLLATE NOCASE, year";

class Database {
 public:
  Database() {
    if (sqlite3_open(kDatabase, &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "error";
      sqlite3_free(message);
      throw std::runtime_error("SQLite: " + text + " in " + sql);
    }
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, const std::string& sql) {
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db.get()) + " in " + sql);
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return st_; }
  // Steps a statement that returns no rows and makes it ready again.
  void run() {
    if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(sqlite3_db_handle(st_)));
    sqlite3_reset(st_);
  }
  void text(int at, const std::string& s) { sqlite3_bind_text(st_, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace vd::bench::lite
