// The open files in the error log: the OPEN FILES section that a halt appends to ROZOZEV.DMP
// lists every file of the open-file table, one line each, in the form
// "%3d| %02X %4.4s %c%c%c %s": a running number, the handle byte, the kind (FILE, KEY, INDX, MEMO,
// DOS, RPT, OTHR), three state letters (data files only: C closed, O open, S shared; L when the
// header's locked bit is set; R when it was opened read-only) and the full path.
#pragma once

#include <string>
#include <vector>

namespace vd {

std::vector<std::string> open_files_log_lines();

// Makes the halt's log list the open files (the program does this at start-up).
void install_open_files_log();

}  // namespace vd
