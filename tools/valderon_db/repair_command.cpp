// repair: what a stopped station, a killed import or rebuild, or a full disk leaves, mended so that
// the set passes check, without dropping a card its header counts. The data and memo files are
// mended first (file_set_repair.h), then every key is built again when the keys disagree with
// the records. A set that checks clean is not touched.
#include <cstdio>
#include <functional>

#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/declaration_check.h"
#include "runtime/files/file_set_check.h"
#include "runtime/files/file_set_repair.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_build.h"
#include "runtime/files/key_value.h"
#include "runtime/files/open_marker.h"
#include "runtime/files/set_recovery.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/disk_full.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/raw_records.h"

namespace vd::db {

namespace {

int repair_set(const FileSet& set) {
  const std::string name(set.name);
  const std::optional<std::string> path = existing_data_path(set);
  if (!path) {
    std::fprintf(stderr, "valderon-db: %s: there is no %.*s here\n", name.c_str(),
                 static_cast<int>(set.file->declaration.name.size()), set.file->declaration.name.data());
    return kCannot;
  }
  int probe = -1;
  if (const int e = platform::dos_open(*path, 0x22, probe)) {
    if (is_sharing_violation(e)) {
      std::fprintf(stderr, "valderon-db: %s: cannot repair: another station has the files open; leave VALDERONS\n"
                           "  (and any other valderon-db) on every station that uses this directory, then try again.\n",
                   name.c_str());
      return kProblems;
    }
    std::fprintf(stderr, "valderon-db: %s: the files can only be read here; repair cannot change them\n", name.c_str());
    return kCannot;
  }
  platform::dos_close(probe);

  const FileDeclaration& d = set.file->declaration;
  const std::vector<std::string> stray = leftovers(set);
  for (const std::string& f : stray) {
    platform::dos_delete(f);
    std::printf("%s: removed %s, left by a rebuild that never finished\n", name.c_str(), f.c_str());
  }
  // The declaration the data file carries, when it is damaged: the engine opens nothing else.
  bool written = true;
  const std::string declaration = write_declaration_back(*path, d, written);
  if (!written) {
    std::fprintf(stderr, "valderon-db: %s: %s\n", name.c_str(), declaration.c_str());
    return kCannot;
  }
  if (!declaration.empty()) std::printf("%s: %s\n", name.c_str(), declaration.c_str());
  // What a disk that is still full leaves while the keys are built again.
  const std::function<std::string()> still_full = [&] {
    const uint64_t cards = live_records_counted(*path);
    return "free some space on it first, then run `valderon-db repair " + name + "` again\nvalderon-db: " + name +
           " holds " + std::to_string(cards) + (cards == 1 ? " card" : " cards") + " now, in " + std::string(d.name) +
           "; its key files are those from before (they disagree with it until the repair is done, which "
           "`valderon-db check` shows)";
  };
  // A set that was not closed cleanly first gets what its opening would do (a record a power cut
  // tore put back among it), the keys built again among it.
  bool recovered = false;
  if (needs_recovery(*set.file)) {
    set_disk_full_words(still_full);
    const RecoveryReport r = recover_file_set(*set.file);
    set_disk_full_words(nullptr);
    for (const std::string& c : r.changes) std::printf("%s: %s\n", name.c_str(), c.c_str());
    recovered = !r.changes.empty();
  }
  // The repair counts itself among the stations writing the set, so that a repair cut short
  // leaves the set to be checked at its next opening.
  const bool counted = count_in(*path) == 0;
  // The data and memo files first: a sound pair is left exactly as it is.
  const RepairReport report = repair_data_file(*path, d);
  for (const std::string& c : report.changes) std::printf("%s: %s\n", name.c_str(), c.c_str());
  for (const std::string& l : report.left) std::fprintf(stderr, "valderon-db: %s: %s\n", name.c_str(), l.c_str());
  if (report.unreadable) return kCannot;

  const bool keys_agree = check_file_set(*path, d).empty();
  if (keys_agree && stray.empty() && declaration.empty() && report.changes.empty() && report.left.empty()) {
    if (counted) count_out(*path);
    std::printf(recovered ? "%s: repaired; it checks clean\n" : "%s: nothing to repair\n", name.c_str());
    return kDone;
  }
  if (!keys_agree) {
    // The keys are made under temporary names and take their places only when complete: a disk
    // that fills meanwhile leaves the mended data file and the key files from before.
    set_disk_full_words(still_full);
    build(*set.file);
    set_disk_full_words(nullptr);
    const int built = error_code();
    const int32_t cards = records(*set.file);
    close(*set.file);
    std::printf("%s: every key rebuilt over %d record%s%s\n", name.c_str(), cards, cards == 1 ? "" : "s",
                built == err::kCreatesDuplicateKey ? " (duplicates of a unique key are listed in the .BLD file)" : "");
  }
  const std::vector<std::string> problems = check_file_set(*path, d);
  if (counted) count_out(*path);
  for (const std::string& p : problems) std::printf("%s: still: %s\n", name.c_str(), p.c_str());
  if (!problems.empty()) {
    std::printf("%s: %zu problem%s repair cannot mend\n", name.c_str(), problems.size(),
                problems.size() == 1 ? "" : "s");
    return kProblems;
  }
  std::printf("%s: repaired; it checks clean\n", name.c_str());
  return kDone;
}

}  // namespace

int repair_command(const Args& args) {
  std::vector<FileSet> sets;
  if (!select_sets(args, "repair", sets)) return kCannot;
  int status = kDone;
  for (const FileSet& s : sets) status = std::max(status, repair_set(s));
  return status;
}

}  // namespace vd::db
