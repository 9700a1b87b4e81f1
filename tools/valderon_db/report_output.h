// The lines of a report of totals: for each group its label, the cards, the total paid, the total
// value and the gain (value less paid); after the groups the one without a label ("(none)": no
// year, no company, no name) and the whole collection ("All cards"). Written as an aligned table
// (TextTable) or as CSV (the label columns, then cards, paid, value, gain; money as 1234.50).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/text_table.h"

namespace vd::db {

struct GroupSums {
  uint64_t cards = 0;
  int64_t paid = 0, value = 0;  // cents
  void add(const CardView& card) {
    ++cards;
    paid += card.price_cents();
    value += card.value_cents();
  }
  void add(const GroupSums& s) {
    cards += s.cards;
    paid += s.paid;
    value += s.value;
  }
};

class ReportOutput {
 public:
  // A column of the label: its CSV name, and in the table the heading and the widest value. A
  // label of several columns (a player's last and first name) is one column of the table, the
  // texts joined by ", "; the first column's heading and width are the table's.
  struct Label {
    const char* csv;
    const char* heading;
    size_t widest;
  };
  // cards: how many the set holds (the widest sums follow from it).
  ReportOutput(std::vector<Label> labels, bool csv, uint64_t cards);
  ~ReportOutput();

  // Labels in code page 437, one a column.
  void group(const std::vector<std::string>& labels, const GroupSums& sums);
  // The group without a label, written only when it has cards.
  void none(const GroupSums& sums);
  // The line of the whole collection; false when the output could not be written.
  bool finish();
  bool ok() const { return ok_; }

 private:
  void line(const std::vector<std::string>& labels, const GroupSums& sums);

  std::vector<Label> labels_;
  bool csv_;
  std::unique_ptr<TextTable> table_;
  GroupSums all_;
  bool ok_ = true;
};

}  // namespace vd::db
