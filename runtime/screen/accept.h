// The accept loop: one call lets the user work in the accept fields of the current screen until
// a field completes forward, then returns; field() tells which one, keycode() which key ended it.
// Moving backward never returns: accept steps back to the previous visited field (or to the
// field's escape field). Fields inside a repeat step through the repeat's instances.
#pragma once

#include <optional>

namespace vd {

// Without an open screen: run-time error 58; inside the idle procedure: 62.
void accept();

// f > 0 field f (beyond the last: the last); 0 the field that last completed; f < 0 relative:
// f + 0x4000 + the field that last completed. It becomes the field the next accept starts at.
// With no argument every field completes in turn without input (complete-all mode) and the last
// key code is cleared. Without an open screen nothing happens.
void select_field(std::optional<int> f = {});

// The completion of a screen (Ctrl-Enter in every screen procedure): what each field shows is
// copied to its variable (a menu's highlighted item, a point's bar, the text being edited), the
// field that last completed is selected again and the screen goes into complete-all mode, so the
// next accept completes each field as it stands from there on, exactly as if Enter were pressed.
void complete_screen();

// The field that last completed; while a field is being edited, that field; 0 without a screen.
int field();

// The selection of the last menu or point field: the item's position in its menu or the bar's
// element; 0 when left without a choice.
int choice();

}  // namespace vd
