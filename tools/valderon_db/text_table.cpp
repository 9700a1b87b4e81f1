/*
 * Prints rows in aligned columns. Rows are held at first, so that a short table can be fitted to
 * its cells; once more than kept_ have come, the declared widths are used and rows go straight
 * out. An empty row stands for a dashed rule. A short table is printed only by finish().
 */
#include "tools/valderon_db/text_table.h"

#include <algorithm>

#include "platform/cp437.h"

namespace vd::db {

TextTable::TextTable(std::FILE* out, std::vector<Column> columns, size_t kept)
    : out_(out), columns_(std::move(columns)), kept_(kept) {}

void TextTable::write_row(const std::vector<std::string>& cells) {
  std::string line;
  if (cells.empty()) {
    for (size_t c = 0; c < columns_.size(); ++c) line += (c ? "  " : "") + std::string(widths_[c], '-');
  } else {
    for (size_t c = 0; c < columns_.size(); ++c) {
      const std::string& cell = c < cells.size() ? cells[c] : std::string();
      // Widths count code page 437 bytes, one a character, so the padding is worked out before the
      // text becomes UTF-8. A cell wider than its column is written whole.
      const std::string pad(widths_[c] > cell.size() ? widths_[c] - cell.size() : 0, ' ');
      if (c) line += "  ";
      const std::string text = platform::cp437_to_utf8(cell);
      line += columns_[c].right ? pad + text : text + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  line.push_back('\n');
  ok_ = std::fwrite(line.data(), 1, line.size(), out_) == line.size() && ok_;
}

void TextTable::write_all() {
  std::vector<std::string> heading;
  for (const Column& c : columns_) heading.push_back(c.heading);
  write_row(heading);
  write_row({});
  for (const auto& row : held_) write_row(row);
  held_.clear();
  held_.shrink_to_fit();
}

void TextTable::add(std::vector<std::string> cells) {
  ++rows_;
  if (streaming_) return write_row(cells);
  held_.push_back(std::move(cells));
  // With kept_ at 2, the third row starts the streaming and is itself written from held_ by
  // write_all().
  if (rows_ <= kept_) return;
  // Too many to hold: every column at its full width from here on.
  widths_.clear();
  for (const Column& c : columns_) widths_.push_back(std::max(c.heading.size(), c.widest));
  streaming_ = true;
  write_all();
}

void TextTable::rule() {
  if (streaming_) write_row({});
  else held_.emplace_back();
}

bool TextTable::finish() {
  if (!streaming_) {
    widths_.clear();
    // The declared widest value plays no part here: a heading of 5 over cells of 3 and 8 gives 8.
    for (const Column& c : columns_) widths_.push_back(c.heading.size());
    for (const auto& row : held_)
      for (size_t c = 0; c < row.size() && c < widths_.size(); ++c) widths_[c] = std::max(widths_[c], row[c].size());
    write_all();
  }
  return ok_;
}

}  // namespace vd::db
