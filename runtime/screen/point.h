// Point fields: the highlight bar of a table, moving over the instances of its repeat (the rows);
// rows whose cells are all blank are hidden from it. Keys that should scroll or act on the table
// (page keys, Ins, Del, typed characters, Up on the top row, Down on the bottom row) complete the
// field so that the procedure can refill the rows and accept again.
#pragma once

#include "runtime/screen/window.h"

namespace vd {

// The point handler: returns a + 1 (completed) or a - 1 (backward). The bar's element is kept in
// the repeat's index variable; choice() is the element chosen.
int run_point(ScreenRecord& rec, FieldEntry& entry, int a);

}  // namespace vd
