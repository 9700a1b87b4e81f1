// An aligned table of text for a person to read: a heading line, a rule under it, the rows, and
// rules between them where asked. Cells are code page 437 (each character one column wide) and
// are written as UTF-8. Columns are two blanks apart; numbers are aligned on the right.
//
// A table of up to `kept` rows is written when it ends, each column as wide as its widest cell.
// A longer one is not held in memory: once it passes that many rows it is written as it comes,
// every column as wide as the widest value it can hold (given with the column).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vd::db {

class TextTable {
 public:
  struct Column {
    std::string heading;
    size_t widest;  // the widest value the column can hold
    bool right = false;
  };
  TextTable(std::FILE* out, std::vector<Column> columns, size_t kept = 10'000);

  void add(std::vector<std::string> cells);
  // A rule (a line of dashes under every column) before the next row.
  void rule();
  // Writes what is held; false when the output could not be written.
  bool finish();
  size_t rows() const { return rows_; }

 private:
  void write_row(const std::vector<std::string>& cells);
  void write_all();

  std::FILE* out_;
  std::vector<Column> columns_;
  size_t kept_;
  std::vector<std::vector<std::string>> held_;  // an empty row stands for a rule
  std::vector<size_t> widths_;
  size_t rows_ = 0;
  bool streaming_ = false, ok_ = true;
};

}  // namespace vd::db
