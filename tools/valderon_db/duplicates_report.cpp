// The copies of a card have the same value of CAR:NAME_KEY (last name, first name, year), so they
// follow one another in that key: the cards of one name and year are gathered, sorted by company
// and number, and written before the next name is read. The memory taken is that of the cards of
// one name and year. The cards the key leaves out (no name, no year) are read in a pass of their
// own, only when the set has any, and come last.
#include "tools/valderon_db/duplicates_report.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/files.h"
#include "platform/cp437.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_value.h"
#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/card_passes.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/text_table.h"

namespace vd::db {

namespace {

using app::CARDS2;

struct Copies {
  std::vector<std::string> shown;  // last name, first name, company, number, year (code page 437)
  std::vector<uint32_t> records;
};

class DuplicatesOut {
 public:
  explicit DuplicatesOut(bool csv) : csv_(csv) {
    if (csv_) {
      write(csv_line({"lastname", "firstname", "company", "number", "year", "copies", "records"}));
      return;
    }
    table_ = std::make_unique<TextTable>(stdout, std::vector<TextTable::Column>{{"Name", 37},
                                                                             {"Company", 20},
                                                                             {"Number", 8},
                                                                             {"Year", 6, true},
                                                                             {"Copies", 13, true},
                                                                             {"Records", 0}});
  }

  // One name and year: the cards with the same company and number more than once.
  void run(std::map<std::string, Copies>& cards) {
    for (const auto& [id, c] : cards) {
      if (c.records.size() < 2) continue;
      ++cards_;
      copies_ += c.records.size();
      std::string records;
      for (uint32_t r : c.records) records += (records.empty() ? "" : csv_ ? " " : ", ") + std::to_string(r);
      if (csv_) {
        std::vector<std::string> cells;
        for (const std::string& s : c.shown) cells.push_back(platform::cp437_to_utf8(s));
        cells.push_back(std::to_string(c.records.size()));
        cells.push_back(records);
        write(csv_line(cells));
      } else {
        std::string name = c.shown[0];
        if (!name.empty() && !c.shown[1].empty()) name += ", ";
        name += c.shown[1];
        table_->add({name, c.shown[2], c.shown[3], c.shown[4], with_commas(c.records.size()), records});
      }
    }
    cards.clear();
  }

  bool finish() {
    if (table_) {
      if (cards_ == 0) {
        write("no card is in the set more than once\n");
      } else {
        ok_ = table_->finish() && ok_;
        write("\n" + with_commas(cards_) + (cards_ == 1 ? " card is" : " cards are") + " in the set more than once, " +
              with_commas(copies_) + " copies in all\n");
      }
    }
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  void write(const std::string& text) { ok_ = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && ok_; }

  bool csv_;
  std::unique_ptr<TextTable> table_;
  uint64_t cards_ = 0, copies_ = 0;
  bool ok_ = true;
};

}  // namespace

bool duplicates_report(bool csv, bool& written) {
  const CardView card(CARDS2);
  const FileDeclaration& d = CARDS2.declaration;
  const KeyDeclaration& name_key = d.keys[app::CAR_NAME_KEY];
  DuplicatesOut out(csv);
  std::map<std::string, Copies> cards;  // of one name and year, by company and number as the keys compare them
  KeyValue run, value(key_length(d, name_key));
  auto gather = [&] {
    std::string id = key_folded(card.text(app::CAR_COMPANY));
    id.resize(d.fields[app::CAR_COMPANY].shape.length, static_cast<char>(key_fold(' ')));
    id += key_folded(card.text(app::CAR_NUMBER));
    Copies& c = cards[id];
    if (c.records.empty())
      c.shown = {std::string(card.text(app::CAR_LASTNAME)), std::string(card.text(app::CAR_FIRSTNAME)),
                 std::string(card.text(app::CAR_COMPANY)), std::string(card.text(app::CAR_NUMBER)), card.year_text()};
    c.records.push_back(pointer(CARDS2));
  };
  uint64_t walked = 0;
  bool read = read_in_key_order(CARDS2, app::CAR_NAME_KEY, walked, [&] {
    build_key_value(d, name_key, CARDS2.record.data(), value.data());
    if (value != run) {
      out.run(cards);
      run = value;
    }
    gather();
    return out.ok();
  });
  out.run(cards);
  read = read && read_left_out(CARDS2, app::CAR_NAME_KEY, walked, [&] {
    gather();
    return true;
  });
  out.run(cards);
  written = out.finish();
  return read;
}

}  // namespace vd::db
