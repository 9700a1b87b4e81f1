// The CSV line of the record in a file's buffers, made straight from the buffer's bytes: the same
// line as csv_line(row_of(file, columns)) (card_rows.h, csv.h), without a text of its own for
// every value on the way. export writes a line for every card of the set this way.
#pragma once

#include <string>
#include <vector>

#include "runtime/files/file_declaration.h"
#include "tools/valderon_db/card_rows.h"

namespace vd::db {

// Appends the line, CR LF included, to out.
void append_csv_row(const DeclaredFile& file, const std::vector<Column>& columns, std::string& out);

}  // namespace vd::db
