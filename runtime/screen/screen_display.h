// The display statements: the hue, blanking, showing and recolouring areas, scrolling, the
// cursor, the colour of a cell, the position and size of fields, and the statements that erase,
// display and update the accept fields of the current screen.
//
// Area arguments: an omitted row or column counts as 1 (given ones are clamped to 1..25 and
// 1..80); omitted or zero rows and columns reach to the bottom or right edge; every area is cut to
// the screen and becomes the current area. Colours written are the default colour, or the hue
// while one is active.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/core/picture.h"
#include "runtime/core/value.h"
#include "runtime/screen/screen_field.h"
#include "runtime/screen/window.h"

namespace vd {

using Arg = std::optional<int>;  // an argument that may be omitted

// The hue: (fg & 15) | ((fg & 16) << 3) | ((bg & 7) << 4), an omitted foreground counting as 7 and
// an omitted background as 0. A border is set at once and raises the border-set flag. With all
// three omitted the hue and the border-set flag are cleared.
void set_hue(Arg foreground = {}, Arg background = {}, Arg border = {});

// The area the arguments name, made the current area.
Area take_area(Arg row, Arg column, Arg rows, Arg columns);

// Blanks; the colours stay unless a hue is active, then the cells take it.
void blank_area(Arg row = {}, Arg column = {}, Arg rows = {}, Arg columns = {});
// Shows the value through the picture (or as text without one) at row, column (omitted: those of
// the current area); the written cells become the current area.
void show_value(Arg row, Arg column, const Value& value, const Picture* picture = nullptr);
// The cells take the default colour (or the hue); the characters stay.
void recolour_area(Arg row = {}, Arg column = {}, Arg rows = {}, Arg columns = {});
// Characters move up n lines (down for n < 0); colours stay where they are. n zero, omitted or
// outside -25..25 counts as 1. The lines that come in are blank, in the hue when one is active.
void scroll_area(Arg row = {}, Arg column = {}, Arg rows = {}, Arg columns = {}, Arg n = {});
// Places the cursor (and shows it); with either argument omitted the cursor is hidden.
void set_cursor(Arg row = {}, Arg column = {});

enum class ColourPart { Foreground, Background };
// The foreground (0..31, bit 4 = blink) or the background (0..7) of a cell.
int colour_at(int row, int column, ColourPart which);

// Position and size on the screen. Of the screen item: the window origin and size. Of an accept
// field (by number): its current instance and its size. Of a display field (its handle): its cell,
// height 1 and width. Without an open screen or such a field: the current area.
Area field_area(const Screen& screen);
Area field_area(int accept_field);
Area field_area(const ScreenField& field);
Area field_area();
template <class F>
int field_row(const F& f) { return field_area(f).row; }
template <class F>
int field_column(const F& f) { return field_area(f).column; }
template <class F>
int field_height(const F& f) { return field_area(f).rows; }
template <class F>
int field_width(const F& f) { return field_area(f).columns; }
inline int field_row() { return field_area().row; }
inline int field_column() { return field_area().column; }
inline int field_height() { return field_area().rows; }
inline int field_width() { return field_area().columns; }

// Over the accept fields first..last of the current screen (clipped to 1, swapped when reversed,
// omitted: all); pause fields are skipped.
// erase_fields blanks each field and sets the variable of each field that has one (points
// excepted) to its empty value (blanks, or 0), and shows it.
void erase_fields(Arg first = {}, Arg last = {});
// display_fields shows each variable's value in its field (points and fields without variable
// skipped); a menu redraws its item texts and shows the message of the item whose text equals the
// value.
void display_fields(Arg first = {}, Arg last = {});
// update_fields stores what each field shows into its variable (the fields display_fields shows).
void update_fields(Arg first = {}, Arg last = {});

// One field's value shown or stored (by its entry in the current screen).
void display_field(ScreenRecord& record, FieldEntry& entry);
void update_field(ScreenRecord& record, const FieldEntry& entry);

}  // namespace vd
