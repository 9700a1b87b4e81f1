// The steps SHOW_CARD and SHOW_LOGO share: emptying the keyboard buffer, the timed wait, going
// into graphics and back, the layout choice, and the graphics module's routines they call, each
// through call_module with its arguments as values.
#pragma once

#include <cstdint>
#include <string_view>

namespace vd::app {

// flush: while a key is waiting, read it and throw it away.
void flush_keys();

// wait(n): flush, then wait until clock() is past clock() + n hundredths of a second, or a key is
// waiting (it is not read). `length` and `deadline` are the procedure's two LONG locals. A
// deadline past the largest time value (a wait begun just before midnight) ends only with a key.
void wait_hundredths(int32_t n, int32_t& length, int32_t& deadline);

void enter_graphics();  // SETHIRES(0), LOADCSET(0, "SMALL"), CLRSCREEN
void leave_graphics();  // CLRSCREEN, SETTEXT
// GETCHR(2) as a one-character text compared with "7": true chooses layout A.
bool layout_a();

void CLRSCREEN();
void BOXFILL(int x1, int y1, int x2, int y2, int colour);  // with 128, as the application passes it
void PICREAD(int x, int y, std::string_view path);         // with 0
void SAYSTRING(int x, int y, int colour, std::string_view text);  // with 0 and 8

}  // namespace vd::app
