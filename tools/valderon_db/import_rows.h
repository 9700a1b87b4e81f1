// The rows of an import: the header row names the columns, the rows after it are cards. A
// header names the columns without regard to case, blanks and underscores ("Last Name",
// "last_name" and "LASTNAME" are lastname), in any order, each once; a column it leaves out is
// blank (or 0) in every card.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"
#include "tools/valderon_db/card_rows.h"

namespace vd::db {

class ImportColumns {
 public:
  // The columns of the file's records (columns_of).
  explicit ImportColumns(const FileDeclaration& declaration);

  // Reads the header row: nothing when every name is a column named once, else one refusal a
  // name, each beginning "row 1 (the header): "; an unknown name's refusal lists the columns.
  std::vector<std::string> read_header(const std::vector<std::string>& names);
  size_t size() const { return order_.size(); }

  // One row as a card: its values checked and converted into card, or the refusals, each
  // beginning with where ("row 3 (line 4)").
  std::vector<std::string> read_row(const DeclaredFile& file, const std::vector<std::string>& fields,
                                    const std::string& where, PreparedRecord& card) const;

 private:
  std::vector<Column> columns_;
  std::vector<const Column*> order_;  // the header's columns, in its order
  std::vector<const Column*> missing_;  // the columns it leaves out
};

// A header name as it is compared: lower case, without blanks and underscores.
std::string column_key(std::string_view name);

}  // namespace vd::db
