// What a terminal of 25 x 80 shows after the program's bytes, read back in a pseudo-terminal
// test by rows and columns counted from 1, as the program counts them: the rows' text, where a
// text stands, and each cell's character and colours.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/terminal_screen.h"

namespace vd::testing {

class ScreenImage : public TerminalScreen {
 public:
  // The row's text (1-based), one UTF-8 character per cell.
  std::string row(int r) const { return row_text(r - 1); }
  // The cell at row r, column c (1-based).
  const Cell& at(int r, int c) const { return cell(r - 1, c - 1); }
  // The text of `count` cells of row r from 1-based column c on, one UTF-8 character per cell.
  std::string text_at(int r, int c, int count) const {
    std::string s;
    for (int k = c; k < c + count && k <= kColumns; ++k) append(s, cell(r - 1, k - 1).ch);
    return s;
  }
  // The 1-based column where `text` (plain ASCII) begins on row r, 0 when it is not there.
  int column_of(int r, std::string_view text) const {
    for (int c = 0; c + static_cast<int>(text.size()) <= kColumns; ++c) {
      bool match = true;
      for (size_t k = 0; k < text.size() && match; ++k)
        match = cell(r - 1, c + static_cast<int>(k)).ch == static_cast<unsigned char>(text[k]);
      if (match) return c + 1;
    }
    return 0;
  }
  bool shows(std::string_view text) const {
    for (int r = 1; r <= kRows; ++r)
      if (column_of(r, text)) return true;
    return false;
  }
};

}  // namespace vd::testing
