// import: cards from CSV into CARDS2. The whole file is read and every row checked before the
// first ADD, so a file with one bad row imports nothing. The set is opened with SHARE, so several
// imports, or an import while the program runs, work together; when CARDS2.DAT is not there yet
// CREATE makes the set first. Every card goes in through ADD (keys, memo and change stamp as the
// program keeps them), with the engine's deferred commit: the cards go to disk together at the
// end (each ADD still writes its keys before it gives the header lock back).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "app/files.h"
#include "platform/dos_error.h"
#include "runtime/core/errors.h"
#include "runtime/files/creation_lock.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"

namespace vd::db {

namespace {

constexpr size_t kShownRefusals = 50;

// The whole input, line by line as it comes: a line longer than any row of cards can be is
// refused where it is met, so an endless input (/dev/zero) stops instead of filling the memory.
bool read_input(const std::string& path, std::string& text) {
  const bool from_stdin = path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "valderon-db: import: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char buf[65536];
  size_t n, line = 1, line_length = 0;
  bool too_long = false;
  while (!too_long && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        ++line;
        line_length = 0;
      } else if (++line_length > kLongestCsvLine) {
        too_long = true;
        break;
      }
    }
    text.append(buf, n);
  }
  const bool failed = std::ferror(in);
  if (!from_stdin) std::fclose(in);
  if (too_long) {
    std::fprintf(stderr, "valderon-db: import: %s: line %zu is longer than %s bytes, which no row of cards is; "
                         "nothing imported\n", path.c_str(), line, with_commas(kLongestCsvLine).c_str());
    return false;
  }
  if (failed) std::fprintf(stderr, "valderon-db: import: reading %s failed\n", path.c_str());
  return !failed;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Imports that start together on a directory without a set must not both CREATE it: the second
// would empty the files the first is already adding to. They agree through the creation lock
// (runtime/files/creation_lock.h), as the program's stations do.
// Opens CARDS2 shared, creating the set first when its data file is not there.
bool open_cards(const FileSet& set) {
  CreationLock creating;
  recover_if_unclean(set);
  if (!existing_data_path(set)) {
    const int made = create(*set.file);
    if (made == 0) close(*set.file);
    // Another import may have created it at the same moment; then it is there now.
    if (made != 0 && !existing_data_path(set)) {
      std::fprintf(stderr, "valderon-db: import: CREATE of CARDS2 failed: %d %s\n", made, error_text(made).c_str());
      return false;
    }
    if (made != 0 && is_open(*set.file)) close(*set.file);
  }
  // Imports that start together on a directory without a set find the set while another's
  // CREATE is still making it: its memo or key files not there yet, or the data file open
  // exclusively (or, for a moment, only for reading) while CREATE opens it. Such a refusal
  // is looked at again for a few seconds before it counts.
  announce_wait(set);
  int e = share(*set.file);
  for (int tries = 0; tries < 30 && (e == 2 || e == err::kKeyMustBeRebuilt || e == 67 || is_sharing_violation(e));
       ++tries) {
    if (e == 67) close(*set.file);
    poll(nullptr, 0, 100);
    e = share(*set.file);
  }
  if (e == 0) return true;
  if (e == 67) {
    close(*set.file);
    std::fprintf(stderr, "valderon-db: import: the card files can only be read here; nothing imported\n");
    return false;
  }
  if (is_sharing_violation(e))
    std::fprintf(stderr, "valderon-db: import: CARDS2 is open exclusively at another station (a rebuild?); "
                         "nothing imported\n");
  else
    std::fprintf(stderr, "valderon-db: import: %s; nothing imported\n", explain_refusal(set, e).c_str());
  return false;
}

}  // namespace

int import_command(const Args& args, const std::string& csv_path) {
  if (args.size() != 1) {
    std::fprintf(stderr, "valderon-db: import wants one file name (FILE.csv, or - for standard input)\n");
    return kCannot;
  }
  std::string text;
  if (!read_input(csv_path, text)) return kCannot;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark some editors write

  // A malformed field ends the reading; the rows before it are still checked, so that every
  // error up to it is told at once.
  std::vector<CsvRecord> rows;
  std::string malformed;
  parse_csv(text, rows, malformed);
  if (rows.empty() && malformed.empty()) {
    std::fprintf(stderr, "valderon-db: import: %s has no header row; nothing imported\n", csv_path.c_str());
    return kProblems;
  }

  // The header names the columns, in any order, each once; a column it leaves out is blank (or
  // 0) in every card.
  const std::vector<Column> columns = columns_of(app::CARDS2.declaration);
  std::vector<const Column*> order;
  std::vector<std::string> refusals;
  if (!rows.empty()) {
    std::map<std::string, const Column*> known;
    for (const Column& c : columns) known[c.name] = &c;
    std::map<std::string, bool> seen;
    for (const std::string& h : rows[0].fields) {
      const std::string name = lower(trim(h));
      auto it = known.find(name);
      if (it == known.end()) refusals.push_back("row 1 (the header): unknown column \"" + h + "\"");
      else if (seen[name]) refusals.push_back("row 1 (the header): column " + name + " named twice");
      seen[name] = true;
      order.push_back(it == known.end() ? nullptr : it->second);
    }
  }

  std::vector<PreparedRecord> cards;
  if (refusals.empty()) {
    for (size_t r = 1; r < rows.size(); ++r) {
      const std::string where =
          "row " + std::to_string(r + 1) + " (line " + std::to_string(rows[r].line) + ")";
      if (rows[r].fields.size() != order.size()) {
        refusals.push_back(where + ": " + std::to_string(rows[r].fields.size()) + " values, the header names " +
                           std::to_string(order.size()) + " columns");
        continue;
      }
      PreparedRecord card;
      // Columns the header leaves out: blank texts and zero numbers, as a new card has them.
      for (const Column& c : columns)
        if (std::find(order.begin(), order.end(), &c) == order.end()) prepare_value(app::CARDS2, c, "", card);
      for (size_t i = 0; i < order.size(); ++i)
        if (auto why = prepare_value(app::CARDS2, *order[i], rows[r].fields[i], card))
          refusals.push_back(where + ": " + order[i]->name + " " + *why);
      cards.push_back(std::move(card));
    }
  }
  if (!malformed.empty())
    refusals.push_back(malformed + "; the rest of the file was not read" +
                       (rows.size() > 1 ? " (the rows before it are checked above)" : ""));
  if (!refusals.empty()) {
    for (size_t i = 0; i < refusals.size() && i < kShownRefusals; ++i)
      std::fprintf(stderr, "valderon-db: import: %s\n", refusals[i].c_str());
    if (refusals.size() > kShownRefusals)
      std::fprintf(stderr, "valderon-db: import: ... and %zu more\n", refusals.size() - kShownRefusals);
    std::fprintf(stderr, "valderon-db: import: %s refused; nothing imported\n", csv_path.c_str());
    return kProblems;
  }

  const FileSet set{"CARDS2", &app::CARDS2};
  if (!open_cards(set)) return kCannot;
  size_t added = 0;
  defer_commits(true);
  progress_start("imported", cards.size());
  for (const PreparedRecord& card : cards) {
    store(app::CARDS2, card);
    add(app::CARDS2);
    if (const int e = error_code()) {
      const bool full = platform::dos_error_state().extended_error == platform::dos_err::kDiskFull;
      defer_commits(false);
      progress_end();
      close(app::CARDS2);
      if (full)
        std::fprintf(stderr, "valderon-db: the disk is full: %s; `valderon-db repair` tidies the set\n",
                     progress_note().c_str());
      else
        std::fprintf(stderr, "valderon-db: import: ADD of the card of row %zu failed: %d %s; %zu card%s added before\n",
                     added + 2, e, error_text(e).c_str(), added, added == 1 ? " was" : "s were");
      return kCannot;
    }
    ++added;
    progress_step(added);
  }
  defer_commits(false);  // commits what the cards wrote
  progress_end();
  close(app::CARDS2);
  std::fprintf(stderr, "valderon-db: imported %zu card%s\n", added, added == 1 ? "" : "s");
  return kDone;
}

}  // namespace vd::db
