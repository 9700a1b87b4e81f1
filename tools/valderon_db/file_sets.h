// The file sets the utility works on (CARDS2 and CONFIG2 in the current directory), and the
// explanation of an opening the engine refused, in the user's terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd::db {

struct FileSet {
  std::string_view name;  // "CARDS2"
  DeclaredFile* file;
};

// CARDS2 and CONFIG2, in that order.
std::vector<FileSet> all_sets();
// A set by name, without regard to case; nothing for an unknown name.
std::optional<FileSet> find_set(std::string_view name);

// The path of the set's data file when it exists, else nothing.
std::optional<std::string> existing_data_path(const FileSet& set);
// The path of an existing file of the set by its extension ("MEM", "K01"), else nothing.
std::optional<std::string> existing_companion(const FileSet& set, std::string_view ext);

// Files a rebuild or repair stopped half-way leaves beside the set: its sort file (CARDS2.KTP) and
// key files under their temporary names (CARDS2.N01 for CARDS2.K01); their paths.
std::vector<std::string> leftovers(const FileSet& set);

// Why OPEN, SHARE or CREATE refused the set: the error the statement returned, with the DOS
// sharing violation (another station has the files) told apart from other refusals.
bool is_sharing_violation(int code);
// The sets a command names: one by name, or without one every set whose data file is there.
// False (after saying why on standard error) for an unknown name, more than one, or none there.
bool select_sets(const std::vector<std::string>& args, std::string_view command, std::vector<FileSet>& sets);
// When the set was not closed cleanly and nobody else has it open, mends it (set_recovery.h) and
// says on standard error what it did; true when it ran.
bool recover_if_unclean(const FileSet& set);
// SHARE for a command that reads, after the recovery above: true when the set is open (read-only
// counts), else false after saying why on standard error.
bool share_for_reading(const FileSet& set);
// The seconds after which a lock that another station left in a header counts as stale and is
// cleared (the program's 120 unless --wait says otherwise); set_wait gives it to the engine too.
int wait_seconds();
void set_wait(int seconds);
// Before an opening that may wait: when the header says another station has the whole file (its
// locked bit or a pending transaction), one line on standard error says that the command waits.
void announce_wait(const FileSet& set);
// True once announce_wait has said so (the engine's own notice of the wait would say it again).
bool wait_announced();
std::string explain_refusal(const FileSet& set, int code);

}  // namespace vd::db
