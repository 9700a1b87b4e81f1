// Tests: a small terminal that reads what a program wrote and keeps the 80 x 25 characters
// (UTF-8) and their colours. It knows cursor positioning (CUP), carriage return and line feed,
// SGR colours (16 and 24-bit), erase display, and passes over the picture sequences it does not
// draw (APC, DCS and OSC strings, ended by ST or BEL, whose contents it keeps for the test to
// look at). Bytes may come in pieces of any size: a sequence or a character cut by the end of
// one piece is taken whole with the next.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vd::testing {

class TerminalScreen {
 public:
  static constexpr int kRows = 25, kColumns = 80;

  struct Cell {
    char32_t ch = U' ';
    std::string fg = "default", bg = "default";  // "31", "101", "#rrggbb" or "default"
  };

  TerminalScreen() : cells_(kRows * kColumns) {}

  void feed(std::string_view more) {
    pending_ += more;
    const std::string_view bytes = pending_;
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c == 0x1B) {
        const size_t next = sequence(bytes, i);
        if (next == std::string_view::npos) break;
        i = next;
      } else if (c < 0x20) {
        if (c == '\r') col_ = 0;
        if (c == '\n') row_ = std::min(row_ + 1, kRows - 1);
        ++i;
      } else {
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (len > bytes.size() - i) break;
        char32_t u = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) u = (u << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        i += len;
        if (row_ >= 0 && row_ < kRows && col_ >= 0 && col_ < kColumns) cells_[row_ * kColumns + col_] = {u, fg_, bg_};
        if (col_ < kColumns) ++col_;
      }
    }
    pending_.erase(0, i);
  }

  const Cell& cell(int row, int col) const { return cells_[row * kColumns + col]; }  // 0-based
  // The row's characters as UTF-8 (0-based).
  std::string row_text(int row) const {
    std::string out;
    for (int c = 0; c < kColumns; ++c) append(out, cells_[row * kColumns + c].ch);
    return out;
  }
  std::string text() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) out += row_text(r) + "\n";
    return out;
  }

  std::vector<std::string> strings;  // APC, DCS and OSC strings seen, from their ESC to their end
  int clears = 0;

 protected:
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
 private:
  // Takes the escape sequence at i; the position after it, npos when it is not complete yet.
  size_t sequence(std::string_view b, size_t i) {
    if (i + 1 >= b.size()) return std::string_view::npos;
    const char kind = b[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7E)) ++j;
      if (j >= b.size()) return std::string_view::npos;
      csi(b.substr(i + 2, j - i - 2), b[j]);
      return j + 1;
    }
    if (kind == '_' || kind == 'P' || kind == ']') {
      for (size_t j = i + 2; j < b.size(); ++j) {
        if (b[j] == '\a') {
          strings.emplace_back(b.substr(i, j - i));
          return j + 1;
        }
        if (b[j] == 0x1B && j + 1 < b.size() && b[j + 1] == '\\') {
          strings.emplace_back(b.substr(i, j - i));
          return j + 2;
        }
      }
      return std::string_view::npos;
    }
    return i + 2;
  }
  static std::vector<int> numbers(std::string_view p) {
    std::vector<int> n;
    if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) return n;
    int v = 0;
    bool any = false;
    for (char c : p) {
      if (c == ';' || c == ':') {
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
      row_ = (n.size() > 0 && n[0] ? n[0] : 1) - 1;
      col_ = (n.size() > 1 && n[1] ? n[1] : 1) - 1;
    } else if (final == 'J' && !n.empty() && n[0] == 2) {
      for (Cell& c : cells_) c = Cell{};
      ++clears;
    } else if (final == 'm') {
      for (size_t k = 0; k < n.size(); ++k) {
        const int v = n[k];
        if (v == 0) fg_ = bg_ = "default";
        else if ((v == 38 || v == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "#%02x%02x%02x", n[k + 2] & 0xFF, n[k + 3] & 0xFF, n[k + 4] & 0xFF);
          (v == 38 ? fg_ : bg_) = buf;
          k += 4;
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg_ = std::to_string(v);
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg_ = std::to_string(v);
        else if (v == 39) fg_ = "default";
        else if (v == 49) bg_ = "default";
      }
    }
  }
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  std::string fg_ = "default", bg_ = "default";
  std::string pending_;  // the start of a sequence or character the next piece completes
};

}  // namespace vd::testing
