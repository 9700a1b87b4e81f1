// The critical-error dialog: what the user is asked when a device fails (see
// runtime/core/critical_error_route.h for which host failures these are). It saves rows 7 to 16,
// columns 12 to 66, draws a framed window at row 7, column 12, 9 rows by 54 columns, describes the
// failure from column 14 in the national-language block's texts, and offers Retry and Abort, and
// for a character device also Fail and Ignore; the answer letters come from the national block.
// Other keys beep. The chosen line is shown at row 11, column 21 before the screen comes back.
// Abort sets error 71 and ends the program with exit code 0; the other answers are returned.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/critical_error_route.h"

namespace vd {

inline constexpr int kCriticalRow = 7, kCriticalColumn = 12, kCriticalRows = 9, kCriticalColumns = 54;

// The texts of the description: (row, text) pairs.
std::vector<std::pair<int, std::string>> critical_error_description(const CriticalError& error);

CriticalAnswer critical_error_dialog(const CriticalError& error);
// Makes the DOS calls routed through with_critical_errors ask with the dialog.
void install_critical_error_dialog();

}  // namespace vd
