// rebuild: BUILD of every key of each file set, as the program does it. BUILD needs the files to
// itself; when another station has them, DOS refuses the opening with a sharing violation and
// the user is told to close the program there.
#include <cstdio>

#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/file_sets.h"
#include "tools/valderon_db/progress.h"
#include "runtime/files/key_build.h"

namespace vd::db {

namespace {

int rebuild_set(const FileSet& set) {
  const std::string name(set.name);
  DeclaredFile& file = *set.file;
  if (!existing_data_path(set)) {
    std::fprintf(stderr, "valderon-db: %s: there is no %.*s here\n", name.c_str(),
                 static_cast<int>(file.declaration.name.size()), file.declaration.name.data());
    return kCannot;
  }
  // BUILD opens the data file without its keys, so a key file that is missing, empty, cut short
  // or garbage is no obstacle: it is written anew. Whether the files are free and may be written
  // is asked of DOS first, so that the user gets the reason instead of a stop of the engine.
  int probe = -1;
  if (const int e = platform::dos_open(*existing_data_path(set), 0x22, probe)) {
    if (is_sharing_violation(e)) {
      std::fprintf(stderr,
                   "valderon-db: %s: cannot rebuild the keys: another station has the files open.\n"
                   "  BUILD needs exclusive access; leave VALDERONS (and any other valderon-db) on every\n"
                   "  station that uses this directory, then run the rebuild again.\n",
                   name.c_str());
      return kProblems;
    }
    std::fprintf(stderr, "valderon-db: %s: the files can only be read here, BUILD cannot rewrite the keys\n",
                 name.c_str());
    return kCannot;
  }
  platform::dos_close(probe);
  // A set that was not closed cleanly is mended first (its keys among the rest).
  recover_if_unclean(set);
  bool started = false;
  key_build_settings().progress = [&started](uint32_t done, uint32_t total) {
    if (!started) progress_start("read", total);
    started = true;
    progress_step(done);
  };
  build(file);
  key_build_settings().progress = nullptr;
  progress_end();
  const int built = error_code();
  const int32_t cards = records(file);
  close(file);
  if (built == err::kCreatesDuplicateKey) {
    std::printf("%s: keys rebuilt over %d records; duplicates of a unique key are listed in the .BLD file\n",
                name.c_str(), cards);
    return kProblems;
  }
  std::printf("%s: %zu key%s rebuilt over %d record%s\n", name.c_str(), file.declaration.keys.size(),
              file.declaration.keys.size() == 1 ? "" : "s", cards, cards == 1 ? "" : "s");
  return kDone;
}

}  // namespace

int rebuild_command(const Args& args) {
  std::vector<FileSet> sets;
  if (!select_sets(args, "rebuild", sets)) return kCannot;
  int status = kDone;
  for (const FileSet& s : sets) status = std::max(status, rebuild_set(s));
  return status;
}

}  // namespace vd::db
