// The run-time's message windows (halt, STOP, critical error): a double-line frame filled with
// the message colour, with a title centred on the row below the top line.
#pragma once

#include <cstdint>
#include <string_view>

namespace vd {

// Frames the window of `rows` x `columns` at (row, column) and blanks its inside, all in `colour`.
void draw_message_frame(int row, int column, int rows, int columns, uint8_t colour);

// The column at which `text` starts when centred in `width` columns from `column`, by the rule of
// center(): (width - length + 1) / 2 blanks before it, so an odd free space puts the extra blank
// on the left.
int centred_column(std::string_view text, int column, int width);

// Writes `text` centred in `width` columns from `column` on `row`.
void write_centred(std::string_view text, int row, int column, int width, uint8_t colour);

}  // namespace vd
