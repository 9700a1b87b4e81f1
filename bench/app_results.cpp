// The cards each side of `valderon-bench app` holds once its measures are done, for comparing the
// two: every card's last and first name, year and value in cents, in any order (the sides order
// cards of the same name differently).
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "app/files.h"
#include "bench/app_bench.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"

namespace vd::bench::app_side {

namespace {

std::string card_item(std::string_view last, std::string_view first, long year, double value) {
  return std::string(last) + "|" + std::string(first) + "|" + std::to_string(year) + "|" +
         std::to_string(std::llround(value * 100));
}

}  // namespace

ResultDigest ours_cards() {
  using namespace vd::app;
  if (share(CARDS2) != 0) throw std::runtime_error("SHARE: " + error_text());
  ResultDigest d;
  set(CARDS2);
  while (!eof(CARDS2)) {
    next(CARDS2);
    const auto text = [](size_t f) { return clip(CARDS2.record.value(f).bytes()); };
    d.add_unordered(card_item(text(CAR_LASTNAME), text(CAR_FIRSTNAME), to_long(CARDS2.record.value(CAR_YEAR)),
                              to_real(CARDS2.record.value(CAR_VALUE))));
  }
  close(CARDS2);
  return d;
}

ResultDigest lite_cards() {
  sqlite3* db = nullptr;
  if (sqlite3_open("cards.db", &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT lastname, firstname, year, value FROM cards", -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  ResultDigest d;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto text = [&](int col) { return reinterpret_cast<const char*>(sqlite3_column_text(st, col)); };
    d.add_unordered(card_item(text(0), text(1), sqlite3_column_int(st, 2), sqlite3_column_double(st, 3)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return d;
}

}  // namespace vd::bench::app_side
