/*
 * Matches the names of a header row to the declared columns and then turns each row of text values
 * into a card. read_header must come first: it fills order_ and missing_, which read_row uses to
 * pair the values with their columns. Both hold pointers into columns_, so that vector must not
 * change once a header is read.
 */
#include "tools/valderon_db/import_rows.h"

#include <algorithm>

namespace vd::db {

// Only the letters A to Z are lowered, whatever the locale; other bytes stay as they are.
std::string column_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '\t') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

ImportColumns::ImportColumns(const FileDeclaration& declaration) : columns_(columns_of(declaration)) {}

std::vector<std::string> ImportColumns::read_header(const std::vector<std::string>& names) {
  std::vector<std::string> refusals;
  order_.clear();
  bool listed = false;
  for (const std::string& name : names) {
    const std::string key = column_key(name);
    const auto it = std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) { return c.name == key; });
    const Column* column = it == columns_.end() ? nullptr : &*it;
    if (!column) {
      std::string refusal = "row 1 (the header): unknown column \"" + name + "\"";
      if (!listed) {
        refusal += "; the columns are";
        // Three columns a, b and c are listed as " a, b and c": a blank before the first, " and "
        // before the last, a comma before those between.
        for (size_t i = 0; i < columns_.size(); ++i)
          refusal += (i == 0 ? " " : i + 1 == columns_.size() ? " and " : ", ") + columns_[i].name;
        refusal += " (in any case, with or without blanks and underscores)";
        listed = true;
      }
      refusals.push_back(std::move(refusal));
    } else if (std::find(order_.begin(), order_.end(), column) != order_.end()) {
      refusals.push_back("row 1 (the header): column " + column->name + " named twice");
    }
    // An unknown name is kept as a null pointer so that positions still agree with the header.
    // read_row follows these pointers without a test, so it may be called only when no refusal
    // came back.
    order_.push_back(column);
  }
  missing_.clear();
  for (const Column& c : columns_)
    if (std::find(order_.begin(), order_.end(), &c) == order_.end()) missing_.push_back(&c);
  return refusals;
}

std::vector<std::string> ImportColumns::read_row(const DeclaredFile& file, const std::vector<std::string>& fields,
                                                 const std::string& where, PreparedRecord& card) const {
  card.record.clear();
  card.memo.clear();
  // The loop below takes fields by the positions of order_, so a row with another number of values
  // is refused whole before any is converted.
  if (fields.size() != order_.size())
    return {where + ": " + std::to_string(fields.size()) + " values, the header names " + std::to_string(order_.size()) +
            " columns"};
  std::vector<std::string> refusals;
  // Columns the header leaves out: blank texts and zero numbers, as a new card has them.
  for (const Column* c : missing_) prepare_value(file, *c, "", card);
  // The loop goes on after a refusal, so one pass reports each bad value of the row.
  for (size_t i = 0; i < order_.size(); ++i)
    if (auto why = prepare_value(file, *order_[i], fields[i], card)) refusals.push_back(where + ": " + order_[i]->name + " " + *why);
  return refusals;
}

}  // namespace vd::db
