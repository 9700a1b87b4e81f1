// Tests: a small terminal that reads what a program wrote and keeps the 80 x 25 characters
// (UTF-8) and their colours. It knows cursor positioning (CUP), SGR colours (16 and 24-bit),
// erase display, and passes over the picture sequences it does not draw (APC and DCS strings,
// whose contents it keeps for the test to look at).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::testing {

// Turns a program's output bytes into a grid of 25 rows by 80 columns that a test can inspect.
// Bytes go through feed, which writes printable characters at the cursor in the current colours
// and hands control sequences to csi, which moves the cursor, clears the grid or changes those
// colours. Grid, cursor and colours last from one feed to the next, but a half-read sequence does
// not, so each call needs whole escape sequences and whole UTF-8 characters.
class TerminalScreen {
 public:
  struct Cell {
    char32_t ch = U' ';
    std::string fg = "default", bg = "default";
  };

  TerminalScreen() : cells_(25 * 80) {}

  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c == 0x1B && i + 1 < bytes.size()) {
        const char k = bytes[i + 1];
        if (k == '[') {
          size_t j = i + 2;
          while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
          // A sequence without its final byte (0x40 to 0x7E) ends the call, and its bytes are
          // dropped.
          if (j >= bytes.size()) return;
          csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
          i = j + 1;
        } else if (k == '_' || k == 'P' || k == ']') {
          const size_t end = bytes.find("\x1b\\", i + 2);
          // The kept text starts at the ESC and stops before the closing ESC \. Without a
          // terminator, everything left in this call is kept.
          strings.emplace_back(bytes.substr(i, (end == std::string_view::npos ? bytes.size() : end) - i));
          i = end == std::string_view::npos ? bytes.size() : end + 2;
        } else {
          i += 2;
        }
        continue;
      }
      if (c < 0x20) {
        if (c == '\r') col_ = 0;
        // A line feed keeps the column and stops at the last row; nothing scrolls.
        if (c == '\n') row_ = std::min(row_ + 1, 24);
        ++i;
        continue;
      }
      char32_t u = c;
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // Keeps the payload bits of the lead byte, to which each continuation byte adds six: E2 95
      // 90 gives 2, then 0x95, then 0x2550.
      if (len > 1) u = c & (0xFF >> (len + 1));
      for (int k = 1; k < len && i + k < bytes.size(); ++k) u = (u << 6) | (bytes[i + k] & 0x3F);
      i += len;
      // Text past column 80 is dropped, not wrapped, though the column goes on counting until a CR
      // or a CUP.
      if (row_ < 25 && col_ < 80) cells_[row_ * 80 + col_] = {u, fg_, bg_};
      ++col_;
    }
  }

  // No range check: row must be 0 to 24 and col 0 to 79.
  const Cell& cell(int row, int col) const { return cells_[row * 80 + col]; }  // 0-based
  // The row's characters as UTF-8.
  std::string row_text(int row) const {
    std::string out;
    for (int c = 0; c < 80; ++c) append(out, cells_[row * 80 + c].ch);
    return out;
  }
  std::string text() const {
    std::string out;
    for (int r = 0; r < 25; ++r) out += row_text(r) + "\n";
    return out;
  }

  std::vector<std::string> strings;  // APC, DCS and OSC strings seen, from their ESC on
  int clears = 0;

 private:
  static void append(std::string& out, char32_t u) {
    if (u < 0x80) out += static_cast<char>(u);
    else if (u < 0x800) out += static_cast<char>(0xC0 | (u >> 6)), out += static_cast<char>(0x80 | (u & 0x3F));
    else if (u < 0x10000)
      out += static_cast<char>(0xE0 | (u >> 12)), out += static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
          out += static_cast<char>(0x80 | (u & 0x3F));
    else
      out += static_cast<char>(0xF0 | (u >> 18)), out += static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
          out += static_cast<char>(0x80 | ((u >> 6) & 0x3F)), out += static_cast<char>(0x80 | (u & 0x3F));
  }
  static std::vector<int> numbers(std::string_view p) {
    std::vector<int> n;
    if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<')) return n;
    int v = 0;
    bool any = false;
    for (char c : p) {
      if (c == ';' || c == ':') {
        // An empty field counts as 0, so "" gives {0} and a bare ESC[m resets the colours.
        n.push_back(any ? v : 0);
        v = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        any = true;
      }
    }
    n.push_back(any ? v : 0);
    return n;
  }
  void csi(std::string_view p, char final) {
    const std::vector<int> n = numbers(p);
    if (final == 'H') {
      // CUP counts from 1, and 0 or a missing number means 1: "12;40" gives row 11, column 39.
      row_ = (n.size() > 0 && n[0] ? n[0] : 1) - 1;
      col_ = (n.size() > 1 && n[1] ? n[1] : 1) - 1;
    } else if (final == 'J' && !n.empty() && n[0] == 2) {
      // Cells return to blanks in default colours; the cursor and the current colours stay.
      for (Cell& c : cells_) c = Cell{};
      ++clears;
    } else if (final == 'm') {
      for (size_t k = 0; k < n.size(); ++k) {
        const int v = n[k];
        if (v == 0) fg_ = bg_ = "default";
        else if ((v == 38 || v == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "#%02x%02x%02x", n[k + 2], n[k + 3], n[k + 4]);
          (v == 38 ? fg_ : bg_) = buf;
          // Passes over the 2 and the three components. In 38;2;255;85;0 the last 0 would
          // otherwise be read as a reset.
          k += 4;
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg_ = std::to_string(v);
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg_ = std::to_string(v);
      }
    }
  }
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  std::string fg_ = "default", bg_ = "default";
};

}  // namespace vd::testing
