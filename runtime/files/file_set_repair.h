// The repair of what a stopped writer, a power cut or a full disk leaves in a data file and its
// memo file, for the data-file utility and the recovery at open. It works on the files itself
// and must have them to itself (the caller makes sure nobody else has the set open). It mends
// only what loses no committed card:
//  - the locked bit and pending marker a stopped station left in the header are cleared;
//  - a header that counts more records than the file holds whole counts the whole ones (a
//    header reaches the disk with the records it counts only at a commit), and bytes after the
//    last record counted (a record whose ADD never finished) are cut, as are records at the end
//    that no write ever reached (zero bytes throughout);
//  - a record whose bytes no statement writes (record_check.h), or whose memo chain runs
//    outside the memo file, loops or is longer than the memo, is set aside: its bytes go to the
//    set-aside file (set_aside.h) and it is marked deleted. A record whose bytes are sound is
//    never set aside;
//  - deleted_count, last_live, first_live are set from the records, and the deleted chain is
//    linked again when it does not hold exactly the records marked deleted;
//  - a partial memo block at the end of the memo file is cut, and memo blocks that belong to no
//    card go onto the free chain (the free chain is linked again when it cannot be followed or
//    runs through a card's notes).
// What it cannot mend is said, not touched. The key files are the caller's: BUILD makes them
// again from the mended records.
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
