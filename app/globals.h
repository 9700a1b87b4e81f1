// The global variables the procedures share to pass requests. ACTION stands alone; the others
// are members of one 65-byte group: FORM_MESSAGE, REPORT_PAGE, REPORT_LINE, a STRING(30) no
// procedure uses, EXIT_ANSWER.
#pragma once

#include "runtime/core/group.h"

namespace vd::app {

// ACTION: the record action a table asks of its form.
enum Action : int16_t { ACTION_NONE = 0, ACTION_ADD = 1, ACTION_CHANGE = 2, ACTION_DELETE = 3 };

enum GlobalField : size_t { FORM_MESSAGE, REPORT_PAGE, REPORT_LINE, GLOBAL_UNUSED, EXIT_ANSWER };
inline constexpr size_t kGlobalGroupLength = 65;

extern Group GLOBALS;      // the 65-byte group
extern Group ACTION_VAR;   // the separate SHORT ACTION

Place ACTION();
inline Place global(GlobalField f) { return GLOBALS.field(f); }

// Back to the initial values: ACTION 0, texts blank, counters 0.
void reset_globals();

}  // namespace vd::app
