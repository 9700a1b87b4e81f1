// Cards into a new SQLite database: one table `cards` with the columns of the CSV export
// (lastname, firstname, company, number, year, price, value, scanimage, notes: texts in UTF-8,
// the year a whole number, price and value real numbers, the notes one text with line feeds),
// each row's rowid its record number, and the three orders of the card keys as the indexes
// name_key, year_key and company_key (their texts without regard to case). The rows go in within
// one transaction and the indexes are made after them; the database keeps no journal and is not
// synced by SQLite: the caller writes it under a temporary name, syncs it and gives it its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vd::db {

struct SqliteCard {
  int64_t record = 0;
  std::string_view lastname, firstname, company, number;
  int64_t year = 0;
  double price = 0, value = 0;
  std::string_view scanimage, notes;
};

class SqliteCards {
 public:
  SqliteCards() = default;
  ~SqliteCards();
  SqliteCards(const SqliteCards&) = delete;
  SqliteCards& operator=(const SqliteCards&) = delete;

  // Makes the database at path, a file that must not exist yet. Each step returns false after a
  // failure, whose text error() gives; disk_full() tells a full disk apart.
  bool create(const std::string& path);
  bool add(const SqliteCard& card);
  // The indexes, the commit, and the database closed.
  bool finish();

  const std::string& error() const { return error_; }
  bool disk_full() const { return disk_full_; }

 private:
  bool exec(const char* sql);
  bool failed(int code);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::string error_;
  bool disk_full_ = false;
};

}  // namespace vd::db
