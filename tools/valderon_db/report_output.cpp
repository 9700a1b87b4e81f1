/*
 * Turns group totals into report lines on stdout, as CSV written at once or as rows handed to a
 * TextTable. Groups, the unlabelled one among them, are summed into all_ as they are written, and
 * finish() prints that sum, so it has to come after them. A failed CSV write is kept in ok_; what
 * became of the table is asked for in finish().
 */
#include "tools/valderon_db/report_output.h"

#include <cstdio>

#include "platform/cp437.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/progress.h"

namespace vd::db {

ReportOutput::ReportOutput(std::vector<Label> labels, bool csv, uint64_t cards) : labels_(std::move(labels)), csv_(csv) {
  if (csv_) {
    std::vector<std::string> header;
    for (const Label& l : labels_) header.emplace_back(l.csv);
    for (const char* c : {"cards", "paid", "value", "gain"}) header.emplace_back(c);
    const std::string text = csv_line(header);
    ok_ = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return;
  }
  // A sum of every card at the most a card's price can be, with its commas and sign.
  const size_t sums = money_text(-99'999'999'999, true).size() + with_commas(cards).size();
  table_ = std::make_unique<TextTable>(stdout, std::vector<TextTable::Column>{{labels_[0].heading, labels_[0].widest},
                                                                           {"Cards", with_commas(cards).size(), true},
                                                                           {"Paid", sums, true},
                                                                           {"Value", sums, true},
                                                                           {"Gain", sums, true}});
}

ReportOutput::~ReportOutput() = default;

void ReportOutput::line(const std::vector<std::string>& labels, const GroupSums& s) {
  if (csv_) {
    std::vector<std::string> cells;
    for (const std::string& l : labels) cells.push_back(platform::cp437_to_utf8(l));
    // Callers may give fewer labels than there are columns: in a player report "All cards" is
    // followed by one empty cell, so that the count still falls under "cards".
    cells.resize(labels_.size());
    cells.push_back(std::to_string(s.cards));
    for (int64_t cents : {s.paid, s.value, s.value - s.paid}) cells.push_back(money_text(cents, false));
    const std::string text = csv_line(cells);
    // The write stands before ok_ so that it is tried even after a failure, while an earlier
    // failure is not forgotten.
    ok_ = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && ok_;
    return;
  }
  std::string label;
  // Empty texts are skipped, so a player with only a last name gets no ", " after it.
  for (const std::string& l : labels)
    if (!l.empty()) label += (label.empty() ? "" : ", ") + l;
  table_->add({label, with_commas(s.cards), money_text(s.paid, true), money_text(s.value, true),
               money_text(s.value - s.paid, true)});
}

void ReportOutput::group(const std::vector<std::string>& labels, const GroupSums& sums) {
  all_.add(sums);
  line(labels, sums);
}

void ReportOutput::none(const GroupSums& sums) {
  if (sums.cards == 0) return;
  all_.add(sums);
  line({csv_ ? "" : "(none)"}, sums);
}

bool ReportOutput::finish() {
  // The rule is a row of the table too, and has to be added before the total to stand above it.
  if (table_) table_->rule();
  line({"All cards"}, all_);
  if (table_) ok_ = table_->finish() && ok_;
  return ok_;
}

}  // namespace vd::db
