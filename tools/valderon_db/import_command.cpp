// import: cards from CSV into CARDS2. The file is read twice and never held whole: the first
// reading checks every row, so that a file with one bad row imports nothing; the second adds the
// cards. The set is opened with SHARE, so several imports, or an import while the program runs,
// work together; when CARDS2.DAT is not there yet CREATE makes the set first. Every card goes in
// through ADD (keys, memo and change stamp as the program keeps them), with the engine's
// deferred commit (the cards go to disk together at the end), in batches (import_adding.h): a
// batch holds the header lock while it adds the cards read before it, writes what it added to
// the files and gives the lock back, some 15 milliseconds while another station has the set
// open, so that its statements wait no longer than that; the next cards are read meanwhile.
// Cards equal in every field to one the set held when the import began are counted, or left
// out with --skip-duplicates: the set's cards are held by their fingerprints (card_index.h).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/creation_lock.h"
#include "runtime/files/data_file.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_file.h"
#include "runtime/files/read_window.h"
#include "tools/valderon_db/card_index.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/import_adding.h"
#include "tools/valderon_db/import_input.h"
#include "tools/valderon_db/import_rows.h"
#include "tools/valderon_db/progress.h"

namespace vd::db {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kShownRefusals = 50;
// The key nodes each key keeps in memory during an import (8 MiB a key): enough for the inner
// nodes of a million cards' keys, so that an insert reads little more than its leaf.
constexpr size_t kImportKeyCache = 16000;

std::string shown_path(const std::string& path) { return path == "-" ? "standard input" : path; }

// What the first reading found: the cards the file holds, or why it is refused.
struct Checked {
  int status = kDone;
  uint64_t cards = 0;
  char separator = ',';
};

Checked check_rows(ImportInput& input, const std::string& path, ImportColumns& columns) {
  Checked checked;
  CsvReader reader(input.source());
  checked.separator = separator_of(reader.first_line());
  reader.set_separator(checked.separator);
  if (checked.separator != ',')
    std::fprintf(stderr, "valderon-db: import: the first line of %s has no comma: its fields are read as separated by %s\n",
                 shown_path(path).c_str(), separator_name(checked.separator));
  std::vector<std::string> refusals;
  size_t refused = 0;
  auto refuse = [&](std::string why) {
    if (refusals.size() < kShownRefusals) refusals.push_back(std::move(why));
    ++refused;
  };
  CsvRecord record;
  CsvReader::Result got = reader.next(record);
  if (got == CsvReader::Result::End) {
    std::fprintf(stderr, "valderon-db: import: %s has no header row; nothing imported\n", shown_path(path).c_str());
    checked.status = kProblems;
    return checked;
  }
  if (got == CsvReader::Result::Record) {
    for (std::string& why : columns.read_header(record.fields)) refuse(std::move(why));
    if (refused == 0) {
      PreparedRecord card;
      uint64_t row = 1;
      while ((got = reader.next(record)) == CsvReader::Result::Record) {
        ++row;
        const std::string where = "row " + std::to_string(row) + " (line " + std::to_string(record.line) + ")";
        for (std::string& why : columns.read_row(app::CARDS2, record.fields, where, card)) refuse(std::move(why));
      }
      checked.cards = row - 1;
    }
  }
  if (got == CsvReader::Result::TooLong || got == CsvReader::Result::Failed) {
    std::fprintf(stderr, "valderon-db: import: %s: %s; nothing imported\n", shown_path(path).c_str(),
                 input.copy_failed() ? ("the copy kept for its second reading cannot be written: " +
                                        std::string(std::strerror(errno))).c_str()
                                     : reader.error().c_str());
    checked.status = kCannot;
    return checked;
  }
  if (got == CsvReader::Result::Malformed)
    refuse(reader.error() + "; the rest of the file was not read" +
           (checked.cards > 0 ? " (the rows before it are checked above)" : ""));
  if (refused > 0) {
    for (const std::string& why : refusals) std::fprintf(stderr, "valderon-db: import: %s\n", why.c_str());
    if (refused > refusals.size())
      std::fprintf(stderr, "valderon-db: import: ... and %zu more\n", refused - refusals.size());
    std::fprintf(stderr, "valderon-db: import: %s refused; nothing imported\n", shown_path(path).c_str());
    checked.status = kProblems;
  }
  return checked;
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

// The cards in the set as its data file's header on disk counts them (what `repair` keeps).
uint64_t cards_on_disk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  uint8_t h[kFileHeaderSize];
  const bool read = fd >= 0 && ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  if (fd >= 0) ::close(fd);
  if (!read) return 0;
  const uint32_t slots = get_u32(h + header_at::record_count), deleted = get_u32(h + header_at::deleted_count);
  return slots >= deleted ? slots - deleted : 0;
}

// Every card of the set by its fingerprint, read in batches of a few milliseconds, as the cards
// are added.
CardIndex index_cards(const std::vector<Column>& columns) {
  CardIndex index;
  set(app::CARDS2);
  for (bool more = true; more;) {
    begin_batch(app::CARDS2);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(6);
    for (size_t n = 0; more && (n % 8 != 0 || Clock::now() < until); ++n) {
      next(app::CARDS2);
      more = error_code() == 0;
      if (more) index.add(fingerprint(row_of(app::CARDS2, columns)), pointer(app::CARDS2));
    }
    end_batch(app::CARDS2);
  }
  index.seal();
  return index;
}

}  // namespace

int import_command(const Args& args, const std::string& csv_path) {
  bool skip_duplicates = false;
  size_t names = 0;
  for (const std::string& a : args) {
    if (a == "--skip-duplicates") {
      skip_duplicates = true;
    } else if (a != "-" && a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "valderon-db: import: unknown option %s (import takes --skip-duplicates)\n", a.c_str());
      return kCannot;
    } else {
      ++names;
    }
  }
  if (names != 1) {
    std::fprintf(stderr, "valderon-db: import wants one file name (FILE.csv, or - for standard input)\n");
    return kCannot;
  }
  ImportInput input;
  if (!input.open(csv_path)) return kCannot;
  ImportColumns columns(app::CARDS2.declaration);
  const Checked checked = check_rows(input, csv_path, columns);
  if (checked.status != kDone) return checked.status;

  const FileSet set{"CARDS2", &app::CARDS2};
  set_key_cache_nodes(kImportKeyCache);
  // One thread does the work: on a busy machine a thread that the import waits for may not get
  // a processor, and the batches leave no time in which one would pay.
  set_read_ahead_threads(false);
  if (!open_cards(set)) return kCannot;
  const std::string data_path = existing_data_path(set).value_or("CARDS2.DAT");
  const uint64_t before = static_cast<uint64_t>(records(app::CARDS2));
  const std::vector<Column> all_columns = columns_of(app::CARDS2.declaration);
  const CardIndex index = before > 0 ? index_cards(all_columns) : CardIndex{};

  if (!input.rewind()) {
    close(app::CARDS2);
    return kCannot;
  }
  CsvReader reader(input.source(), checked.separator);
  CsvRecord record;
  reader.next(record);  // the header
  defer_commits(true);
  progress_start("imported", checked.cards);
  // A full disk is told with the cards that are in the set once the files are closed.
  progress_count_from([data_path, before] {
    const uint64_t now = cards_on_disk(data_path);
    return now > before ? now - before : 0;
  });
  Adding adding{reader, columns, checked.cards, index, skip_duplicates};
  adding.run();
  defer_commits(false);  // commits what the cards wrote
  progress_end();
  close(app::CARDS2);
  const uint64_t added = adding.added, duplicates = adding.duplicates;
  if (!adding.changed.empty() || !adding.failed.empty()) {
    if (!adding.failed.empty())
      std::fprintf(stderr, "valderon-db: import: %s; ", adding.failed.c_str());
    else
      std::fprintf(stderr, "valderon-db: import: %s changed between its two readings (%s); ",
                   shown_path(csv_path).c_str(), adding.changed.c_str());
    std::fprintf(stderr, "%llu card%s added, the rest not\n", static_cast<unsigned long long>(added),
                 added == 1 ? " was" : "s were");
    return kCannot;
  }
  std::fprintf(stderr, "valderon-db: imported %llu card%s", static_cast<unsigned long long>(added), added == 1 ? "" : "s");
  if (duplicates > 0 && skip_duplicates)
    std::fprintf(stderr, "; %llu card%s equal in every field to one already in the set %s left out",
                 static_cast<unsigned long long>(duplicates), duplicates == 1 ? "" : "s", duplicates == 1 ? "was" : "were");
  else if (duplicates > 0)
    std::fprintf(stderr, "; %llu of them %s equal in every field to a card already in the set (--skip-duplicates "
                         "leaves such cards out)",
                 static_cast<unsigned long long>(duplicates), duplicates == 1 ? "is" : "are");
  std::fputc('\n', stderr);
  return kDone;
}

}  // namespace vd::db
