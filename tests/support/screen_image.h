// What a terminal of 25 x 80 shows after the program's bytes: enough of a terminal to read the
// program's screen back in a pseudo-terminal test. It keeps cursor moves (CUP), clears (ED 2) and
// the characters written; every other sequence changes nothing on it (picture data in DCS and
// APC strings included).
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace vd::testing {

class ScreenImage {
 public:
  static constexpr int kRows = 25, kColumns = 80;

  ScreenImage() { clear(); }

  // Bytes as they come from the terminal, in pieces of any size: a sequence or a character cut
  // by the end of one piece is taken whole with the next.
  void feed(std::string_view more) {
    pending_ += more;
    const std::string_view bytes = pending_;
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        const size_t next = sequence(bytes, i);
        if (next == std::string_view::npos) break;
        i = next;
      } else if (c < 0x20) {
        ++i;
      } else {
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > bytes.size() - i) break;
        put(std::string(bytes.substr(i, n)));
        i += n;
      }
    }
    pending_.erase(0, i);
  }

  // The row's text (1-based), one UTF-8 character per cell.
  std::string row(int r) const {
    std::string s;
    for (const std::string& cell : cells_[static_cast<size_t>(r - 1)]) s += cell;
    return s;
  }
  // The text of `count` cells of row r from 1-based column c on, one UTF-8 character per cell.
  std::string text_at(int r, int c, int count) const {
    std::string s;
    for (int k = c; k < c + count && k <= kColumns; ++k) s += cells_[static_cast<size_t>(r - 1)][static_cast<size_t>(k - 1)];
    return s;
  }
  // The 1-based column where `text` (plain ASCII) begins on row r, 0 when it is not there.
  int column_of(int r, std::string_view text) const {
    const auto& line = cells_[static_cast<size_t>(r - 1)];
    for (int c = 0; c + static_cast<int>(text.size()) <= kColumns; ++c) {
      bool match = true;
      for (size_t k = 0; k < text.size() && match; ++k) match = line[static_cast<size_t>(c) + k] == std::string(1, text[k]);
      if (match) return c + 1;
    }
    return 0;
  }
  bool shows(std::string_view text) const {
    for (int r = 1; r <= kRows; ++r)
      if (column_of(r, text)) return true;
    return false;
  }

 private:
  void clear() {
    for (auto& line : cells_) line.fill(" ");
  }
  void put(std::string ch) {
    if (row_ < kRows && col_ < kColumns) cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = std::move(ch);
    if (col_ < kColumns) ++col_;
  }
  // Takes the escape sequence at i; returns the position after it, npos when it is not complete.
  size_t sequence(std::string_view b, size_t i) {
    if (i + 1 >= b.size()) return std::string_view::npos;
    const char kind = b[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      while (j < b.size() && (static_cast<unsigned char>(b[j]) < 0x40 || static_cast<unsigned char>(b[j]) > 0x7E)) ++j;
      if (j >= b.size()) return std::string_view::npos;
      const std::string params(b.substr(i + 2, j - i - 2));
      if (b[j] == 'H') {
        int r = 1, c = 1;
        if (std::sscanf(params.c_str(), "%d;%d", &r, &c) < 1) r = 1;
        row_ = r - 1;
        col_ = c - 1;
      } else if (b[j] == 'J' && params == "2") {
        clear();
      }
      return j + 1;
    }
    if (kind == 'P' || kind == ']' || kind == '_') {  // a string sequence, up to ST or BEL
      for (size_t j = i + 2; j < b.size(); ++j) {
        if (b[j] == '\a') return j + 1;
        if (b[j] == 0x1b && j + 1 < b.size() && b[j + 1] == '\\') return j + 2;
      }
      return std::string_view::npos;
    }
    return i + 2;
  }

  std::array<std::array<std::string, kColumns>, kRows> cells_;
  int row_ = 0, col_ = 0;
  std::string pending_;  // the start of a sequence or character the next piece completes
};

}  // namespace vd::testing
