// report: totals of the collection by year, decade, company or player (for each group the cards,
// the total paid, the total value and the gain, then a line with the whole collection), or the
// cards that are there more than once (report --duplicates, duplicates_report.cpp). As an aligned
// table, or CSV with --csv. The set is read shared.
//
// Years and decades come from one pass in record-number order (a year is one of at most 199,999
// values). Companies and players come in the order of their key (CAR:COMPANY_KEY,
// CAR:NAME_KEY), where the cards of a group follow one another, so a group is written as soon as
// it ends and the memory taken does not grow with the groups. The cards without a year, company
// or name form the group "(none)" at the end; those the key leaves out (their name and year
// blank too) are found in a pass of their own, only when the set has any.
#include <cstdio>
#include <map>

#include "app/files.h"
#include "tools/valderon_db/card_figures.h"
#include "tools/valderon_db/card_passes.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/duplicates_report.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "tools/valderon_db/report_output.h"

namespace vd::db {

namespace {

using app::CARDS2;

enum class By { Year, Decade, Company, Player };

constexpr int64_t kYears = 99'999;  // a year is a DECIMAL of five digits

bool by_year(By by, ReportOutput& out) {
  const CardView card(CARDS2);
  std::vector<GroupSums> years(2 * kYears + 1);
  const bool read = read_every_card(CARDS2, [&] {
    years[static_cast<size_t>(card.year() + kYears)].add(card);
    return true;
  });
  if (!read) return false;
  std::map<int64_t, GroupSums> decades;
  for (int64_t y = -kYears; y <= kYears; ++y) {
    const GroupSums& s = years[static_cast<size_t>(y + kYears)];
    if (s.cards == 0 || y == 0) continue;
    if (by == By::Year) out.group({std::to_string(y)}, s);
    else decades[(y >= 0 ? y : y - 9) / 10 * 10].add(s);
  }
  for (const auto& [decade, s] : decades) out.group({std::to_string(decade) + "s"}, s);
  out.none(years[static_cast<size_t>(kYears)]);
  return true;
}

bool by_key(By by, ReportOutput& out) {
  const CardView card(CARDS2);
  const size_t key = by == By::Company ? app::CAR_COMPANY_KEY : app::CAR_NAME_KEY;
  // What the key compares of the group's fields.
  auto identity = [&] {
    if (by == By::Company) return key_folded(card.text(app::CAR_COMPANY));
    std::string last = key_folded(card.text(app::CAR_LASTNAME));
    const std::string first = key_folded(card.text(app::CAR_FIRSTNAME));
    if (last.empty() && first.empty()) return last;
    last.resize(card.file.record.def(app::CAR_LASTNAME).shape.length, static_cast<char>(key_fold(' ')));
    return last + first;
  };
  auto labels = [&]() -> std::vector<std::string> {
    if (by == By::Company) return {std::string(card.text(app::CAR_COMPANY))};
    return {std::string(card.text(app::CAR_LASTNAME)), std::string(card.text(app::CAR_FIRSTNAME))};
  };
  GroupSums current, blank;
  std::string current_identity;
  std::vector<std::string> current_labels;
  uint64_t walked = 0;
  bool read = read_in_key_order(CARDS2, key, walked, [&] {
    const std::string id = identity();
    if (id.empty()) {
      blank.add(card);
      return true;
    }
    if (current.cards == 0 || id != current_identity) {
      if (current.cards) out.group(current_labels, current);
      current = GroupSums{};
      current_identity = id;
      current_labels = labels();
    }
    current.add(card);
    return out.ok();
  });
  if (current.cards) out.group(current_labels, current);
  read = read && read_left_out(CARDS2, key, walked, [&] {
    blank.add(card);
    return true;
  });
  out.none(blank);
  return read;
}

int usage(const char* why) {
  std::fprintf(stderr, "valderon-db: report: %s (report --by year|decade|company|player [--csv], or report "
                       "--duplicates [--csv])\n", why);
  return kCannot;
}

}  // namespace

int report_command(const Args& args) {
  std::optional<By> by;
  bool duplicates = false, csv = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string kind;
    if (args[i] == "--by") {
      if (i + 1 >= args.size()) return usage("--by wants year, decade, company or player");
      kind = args[++i];
    } else if (args[i].rfind("--by=", 0) == 0) {
      kind = args[i].substr(5);
    } else if (args[i] == "--duplicates") {
      duplicates = true;
      continue;
    } else if (args[i] == "--csv") {
      csv = true;
      continue;
    } else {
      return usage(("unexpected " + args[i]).c_str());
    }
    if (by) return usage("one --by at a time");
    static const std::map<std::string, By> kinds = {
        {"year", By::Year}, {"decade", By::Decade}, {"company", By::Company}, {"player", By::Player}};
    const auto it = kinds.find(kind);
    if (it == kinds.end()) return usage(("there is no --by " + kind).c_str());
    by = it->second;
  }
  if (by.has_value() == duplicates) return usage(duplicates ? "--by or --duplicates, not both" : "what by?");

  const FileSet set{"CARDS2", &CARDS2};
  if (!share_for_reading(set)) return kCannot;
  const uint64_t cards = static_cast<uint64_t>(records(CARDS2));
  bool read = false, written = false;
  const MemosUnread unread(CARDS2);  // no report looks at the notes
  if (duplicates) {
    read = duplicates_report(csv, written);
  } else {
    static const std::map<By, std::vector<ReportOutput::Label>> label_columns = {
        {By::Year, {{"year", "Year", 6}}},
        {By::Decade, {{"decade", "Decade", 7}}},
        {By::Company, {{"company", "Company", 20}}},
        {By::Player, {{"lastname", "Player", 37}, {"firstname", "", 0}}}};
    ReportOutput out(label_columns.at(*by), csv, cards);
    read = *by == By::Year || *by == By::Decade ? by_year(*by, out) : by_key(*by, out);
    written = out.finish();
  }
  close(CARDS2);
  if (!read) return kCannot;
  if (!written || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "valderon-db: report: cannot write the output\n");
    return kCannot;
  }
  return kDone;
}

}  // namespace vd::db
