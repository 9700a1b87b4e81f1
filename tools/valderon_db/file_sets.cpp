/*
 * Turns a set name from the command line into the engine's declaration of that set, finds the
 * set's files by resolving DOS names, and opens a set shared for a command that reads.
 * share_for_reading ties most of it together: mend first, then look for the data file, then tell
 * of a possible wait, and only then open. The helpers that word a refusal read the platform's
 * shared DOS error state, so they belong right after the opening that failed. The stale-lock
 * seconds and the flag that a wait was announced are kept here for the whole run.
 */
#include "tools/valderon_db/file_sets.h"

#include <cstdio>

#include "app/files.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/set_recovery.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "platform/dos_names.h"
#include "runtime/core/errors.h"
#include "runtime/files/data_file.h"
#include "runtime/files/key_value.h"

namespace vd::db {

// The order matters to select_sets: without a name, CARDS2 is handled before CONFIG2.
std::vector<FileSet> all_sets() { return {{"CARDS2", &app::CARDS2}, {"CONFIG2", &app::CONFIG2}}; }

// The result is a copy, and it outlives the temporary list it comes from: its name views a string
// literal and its pointer leads to a global declaration.
std::optional<FileSet> find_set(std::string_view name) {
  for (const FileSet& s : all_sets())
    if (platform::dos_same_name(s.name, name)) return s;
  return std::nullopt;
}

// A nonzero code from the resolving, whatever its reason, counts as no file. The path handed back
// is the resolved one, which announce_wait opens instead of the declared name.
std::optional<std::string> existing_data_path(const FileSet& set) {
  std::string path;
  if (platform::dos_resolve(set.file->declaration.name, platform::NameUse::existing, path) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> existing_companion(const FileSet& set, std::string_view ext) {
  std::string path;
  if (platform::dos_resolve(companion_path(set.file->declaration.name, ext), platform::NameUse::existing, path) != 0)
    return std::nullopt;
  return path;
}

// The candidates are derived from the declaration, so a key added there is looked for without a
// change here. A set with three keys gives KTP, N01, N02 and N03, and those that exist are
// returned in that order.
std::vector<std::string> leftovers(const FileSet& set) {
  std::vector<std::string> found;
  const FileDeclaration& d = set.file->declaration;
  std::vector<std::string> names{"KTP"};
  // Keys count from 0 in the declaration but from 1 in file names, hence the + 1.
  for (size_t k = 0; k < d.keys.size(); ++k) names.push_back("N" + key_number_digits(static_cast<int>(k) + 1));
  for (const std::string& ext : names)
    if (auto p = existing_companion(set, ext)) found.push_back(*p);
  return found;
}

// The returned code alone says only that access was denied; the extended error tells a sharing
// violation from other causes. That error is global state, so ask before another DOS call can
// replace it.
bool is_sharing_violation(int code) {
  return code == platform::dos_err::kAccessDenied &&
         platform::dos_error_state().extended_error == platform::dos_err::kSharingViolation;
}

// The specific cases come first, since the last line would word them only as a number and its
// general text. It looks at the DOS error state through is_sharing_violation, so the code passed
// in must be from the latest refused opening.
std::string explain_refusal(const FileSet& set, int code) {
  const std::string name(set.name);
  if (is_sharing_violation(code))
    return name + " is in use at another station (VALDERONS or another valderon-db has it open); DOS refused "
                  "the opening with a sharing violation";
  if (code == err::kKeyMustBeRebuilt)
    return name + ": a key file is missing (46 KEY FILE MUST BE REBUILT); run `valderon-db rebuild " + name + "`";
  return name + ": the files cannot be opened: " + std::to_string(code) + " " + failure_text(code);
}

// Whatever sets held before is dropped, and it stays empty when the result is false. The command's
// name is a string_view, which need not end in a zero byte, so it is printed with its length.
bool select_sets(const std::vector<std::string>& args, std::string_view command, std::vector<FileSet>& sets) {
  sets.clear();
  if (args.size() > 1) {
    std::fprintf(stderr, "valderon-db: %.*s takes one file set at most\n", static_cast<int>(command.size()),
                 command.data());
    return false;
  }
  if (args.size() == 1) {
    const std::optional<FileSet> s = find_set(args[0]);
    if (!s) {
      std::fprintf(stderr, "valderon-db: unknown file set %s (CARDS2 or CONFIG2)\n", args[0].c_str());
      return false;
    }
    // A set named outright is taken even when its data file is absent; the caller finds that out
    // when it opens the set.
    sets.push_back(*s);
    return true;
  }
  // Without a name an absent set is passed over silently: with only CONFIG2.DAT there, sets holds
  // CONFIG2 alone and the result is true.
  for (const FileSet& s : all_sets())
    if (existing_data_path(s)) sets.push_back(s);
  if (sets.empty()) std::fprintf(stderr, "valderon-db: no file set here (neither CARDS2.DAT nor CONFIG2.DAT)\n");
  return !sets.empty();
}

namespace {
int wait_for = 120;
// Set once and not cleared again here, so it speaks for the whole run and not for one set.
bool announced = false;
}

bool wait_announced() { return announced; }

int wait_seconds() { return wait_for; }

// Both copies change together; otherwise the notice in announce_wait would name a different time
// from the one the engine waits.
void set_wait(int seconds) {
  wait_for = seconds;
  stale_timeout(seconds);
}

// Looks only at the header, through a handle of its own that is closed before the caller opens the
// set. Whatever keeps it from reading a whole header ends it silently, because the opening that
// follows reports its own errors. The state may change between this look and that opening, so the
// line is a notice and not a promise.
void announce_wait(const FileSet& set) {
  const std::optional<std::string> path = existing_data_path(set);
  if (!path) return;
  int h = -1;
  if (platform::dos_open(*path, 0x40, h) != 0) return;
  uint8_t head[kFileHeaderSize] = {};
  size_t done = 0;
  platform::dos_read(h, head, sizeof head, done);
  platform::dos_close(h);
  // The fields below mean something only in a complete header with the data file's signature.
  if (done != sizeof head || get_u16(head) != kDataSignature) return;
  // Either sign is enough for the notice: with the locked bit clear but a pending marker other
  // than 0 the line is still printed.
  if (!(get_u16(head + header_at::attributes) & file_attr::kLocked) && get_u32(head + header_at::pending_marker) == 0)
    return;
  announced = true;
  std::fprintf(stderr,
               "valderon-db: waiting for another station to finish with %.*s ... (a lock left by a station that "
               "stopped is cleared after %d second%s; --wait SECONDS changes that)\n",
               static_cast<int>(set.name.size()), set.name.data(), wait_for, wait_for == 1 ? "" : "s");
}

// The result says that a recovery ran, not that it mended everything: it is true as well when
// problems remain in r.left.
bool recover_if_unclean(const FileSet& set) {
  // A set without a data file has nothing to mend, so the engine is not asked about it.
  if (!existing_data_path(set)) return false;
  const std::string name(set.name);
  if (!needs_recovery(*set.file)) return false;
  std::fprintf(stderr, "valderon-db: %s was not closed cleanly (the power went, or a station was stopped while it "
                       "had it open); mending it first\n", name.c_str());
  const RecoveryReport r = recover_file_set(*set.file);
  // Changes and remaining problems are separate lists, and both may be printed. An empty list of
  // changes gets a line of its own, so that the notice above does not stand without an outcome.
  for (const std::string& c : r.changes) std::fprintf(stderr, "valderon-db: %s: %s\n", name.c_str(), c.c_str());
  if (r.changes.empty()) std::fprintf(stderr, "valderon-db: %s: nothing was out of step\n", name.c_str());
  for (const std::string& l : r.left) std::fprintf(stderr, "valderon-db: %s: still: %s\n", name.c_str(), l.c_str());
  if (!r.left.empty())
    std::fprintf(stderr, "valderon-db: `valderon-db check %s` tells what is still wrong\n", name.c_str());
  return true;
}

// On true the set is left open and the caller has to close it, as find_command does.
bool share_for_reading(const FileSet& set) {
  // The result is not needed: mended or not, the set goes through the same checks and the same
  // opening. Mending comes first so that the command reads the files as they are afterwards.
  recover_if_unclean(set);
  if (!existing_data_path(set)) {
    std::fprintf(stderr, "valderon-db: %.*s: there is no %.*s here\n", static_cast<int>(set.name.size()),
                 set.name.data(), static_cast<int>(set.file->declaration.name.size()),
                 set.file->declaration.name.data());
    return false;
  }
  // Has to come before share, which may itself wait; afterwards the notice would be too late.
  announce_wait(set);
  const int e = share(*set.file);
  // A reading command can work with a read-only opening, while import closes the set on the same
  // code and gives up.
  if (e == 0 || e == 67) return true;  // 67: open, read-only
  // Told apart here and not left to explain_refusal, because a refused shared opening points to a
  // station that holds the set exclusively, which calls for different advice.
  if (is_sharing_violation(e))
    std::fprintf(stderr, "valderon-db: %.*s is open exclusively at another station (a rebuild?); try again when "
                 "it is done\n", static_cast<int>(set.name.size()), set.name.data());
  else
    std::fprintf(stderr, "valderon-db: %s\n", explain_refusal(set, e).c_str());
  return false;
}

}  // namespace vd::db
