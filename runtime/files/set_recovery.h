// The recovery of a file set at its opening, when an unclean end may have left it out of step
// with itself. A station that had the set open for writing and never closed it (the power went,
// or the program was killed) leaves the open marker (open_marker.h) behind; the keys it wrote
// were never committed, a header may have reached the disk before the records it counts, a
// record written over in place may be torn between two disk sectors.
//
// When the marker is there and no other station has the set open, the opener (the program at
// its start, the utility before a command) mends the set before it opens it: a torn record is
// put back as it was, the data and memo files are repaired as the utility's repair does
// (file_set_repair.h: counts, chains, records set aside in CARDS2.BAD), every key is checked
// against the records and, when any disagrees, all are built again, and the marker goes. With
// the marker there and another station present, nothing is touched: the set is that station's
// to close. Without the marker nothing is read but the marker's name.
#pragma once

#include <string>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

struct RecoveryReport {
  bool ran = false;            // the set was checked and mended
  std::vector<std::string> changes;  // each change made, in the words of repair
  std::vector<std::string> left;     // what could not be mended
  bool keys_rebuilt = false;
  bool counts_mended = false;  // the header, the deleted chain or the memo's free chain
  size_t cards_put_back = 0;   // torn records put back as they were
  size_t set_aside = 0;        // records set aside in CARDS2.BAD
};

// Whether the set's open marker is there while no other station has the set open: the set
// needs the recovery (the file must not be open here).
bool needs_recovery(const DeclaredFile& file);
// Runs the recovery when the set needs it; a report with ran false otherwise. A failure of the
// engine while rebuilding the keys stops the program as BUILD does.
RecoveryReport recover_file_set(DeclaredFile& file);

}  // namespace vd
