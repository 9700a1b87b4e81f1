// The repair of what a stopped writer or a full disk leaves in a data file and its memo file,
// for the data-file utility. It works on the files itself and must have them to itself (the
// caller opens the set exclusively around it). It mends only what loses nothing:
//  - the locked bit and pending marker a stopped station left in the header are cleared;
//  - bytes after the last record the header counts (a record whose ADD never finished) are cut;
//  - deleted_count, last_live, first_live are set from the records, and the deleted chain is
//    linked again when it does not hold exactly the records marked deleted;
//  - a partial memo block at the end of the memo file is cut, and memo blocks that belong to no
//    card go onto the free chain (the free chain is linked again when it cannot be followed).
// It never drops a record the header counts. What it cannot mend is said, not touched. The key
// files are the caller's: BUILD makes them again from the mended records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

struct RepairReport {
  std::vector<std::string> changes;  // one line for each change made
  std::vector<std::string> left;     // what could not be mended
  bool unreadable = false;           // the files could not be opened, read or written
};

RepairReport repair_data_file(std::string_view data_path, const FileDeclaration& declaration);

}  // namespace vd
