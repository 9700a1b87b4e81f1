// find: the cards that pass every filter given, as an aligned table (name, company, number, year,
// price, value) with their count and total value at the end, as CSV in the columns of export and
// import (--csv), or only the count and the total value (--count). The set is read shared, in the
// order of a key where a filter bounds it (card_filter.h), else in record-number order.
#include <cstdio>
#include <optional>

#include "app/files.h"
#include "tools/valderon_db/card_filter.h"
#include "tools/valderon_db/card_passes.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/text_table.h"

namespace vd::db {

namespace {

using app::CARDS2;

bool write_out(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

std::string count_line(uint64_t cards, int64_t value_cents, bool csv) {
  if (csv) return "cards,value\r\n" + std::to_string(cards) + "," + money_text(value_cents, false) + "\r\n";
  return with_commas(cards) + (cards == 1 ? " card" : " cards") + ", total value " + money_text(value_cents, true) +
         "\n";
}

std::vector<TextTable::Column> card_columns() {
  const size_t money = money_text(-99'999'999'999, true).size();
  return {{"Name", 37}, {"Company", 20}, {"Number", 8}, {"Year", 6, true}, {"Price", money, true},
          {"Value", money, true}};
}

std::vector<std::string> card_cells(const CardView& card) {
  return {card.name(),
          std::string(card.text(app::CAR_COMPANY)),
          std::string(card.text(app::CAR_NUMBER)),
          card.year_text(),
          money_text(card.price_cents(), true),
          money_text(card.value_cents(), true)};
}

}  // namespace

int find_command(const Args& args) {
  CardFilter filter;
  bool csv = false, count_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (filter.take_option(args, i, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "valderon-db: find: %s\n", error.c_str());
        return kCannot;
      }
    } else if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--count") {
      count_only = true;
    } else {
      std::fprintf(stderr, "valderon-db: find: unexpected %s (the filters: %s; and --csv, --count)\n",
                   args[i].c_str(), CardFilter::option_names());
      return kCannot;
    }
  }
  const FileSet set{"CARDS2", &CARDS2};
  if (!share_for_reading(set)) return kCannot;

  const CardView card(CARDS2);
  const std::vector<Column> columns = columns_of(CARDS2.declaration);
  TextTable table(stdout, card_columns());
  bool ok = true;
  if (csv && !count_only) {
    std::vector<std::string> header;
    for (const Column& c : columns) header.push_back(c.name);
    ok = write_out(csv_line(header));
  }
  uint64_t found = 0;
  int64_t value = 0;
  // The notes are read only where they are shown or looked in.
  std::optional<MemosUnread> unread;
  if (!(csv && !count_only) && !filter.needs_notes()) unread.emplace(CARDS2);
  filter.start(CARDS2);
  const bool read = read_cards(CARDS2, !filter.key(), [&] {
    if (!filter.within(card)) return false;
    if (!filter.matches(card)) return true;
    ++found;
    value += card.value_cents();
    if (count_only) return true;
    if (csv) ok = write_out(csv_line(row_of(CARDS2, columns))) && ok;
    else table.add(card_cells(card));
    return ok;
  });
  close(CARDS2);
  if (!read) return kCannot;
  if (count_only) {
    ok = write_out(count_line(found, value, csv)) && ok;
  } else if (!csv) {
    if (found == 0) ok = write_out("no card matches\n") && ok;
    else ok = table.finish() && write_out("\n" + count_line(found, value, false)) && ok;
  }
  if (!ok || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "valderon-db: find: cannot write the output\n");
    return kCannot;
  }
  return kDone;
}

}  // namespace vd::db
