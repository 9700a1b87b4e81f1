// The columns of a file set's records in CSV, and the conversion of a record buffer to a row of
// UTF-8 texts and back. A column is a record field named without its file prefix, in lower case
// ("CAR:LASTNAME" is lastname), then one column per memo field ("notes").
//
// Texts: code page 437 in the record, UTF-8 in the row; trailing blanks are not written. Numbers:
// a DECIMAL with all of its decimals ("12.50", "1989"). A memo field declared as several lines
// ("notes", four lines of 30 characters) is one column with its lines joined by a line feed;
// blank lines at the end are left out.
//
// Reading a row back checks every value before anything is stored: a text with a character that
// code page 437 lacks, a control character or malformed UTF-8, a text longer than its field, a
// number that is not a decimal number, has more digits before the point than the field holds or
// more decimals than it keeps, and notes that do not fit their rows are refused with the column
// and the reason. A number may be written as a spreadsheet shows money: a dollar sign and commas
// between groups of three digits ("$1,800.00" is 1800.00). Notes are one text that fills the
// rows in order, as the form's text box does (a line longer than a row goes on in the next; a
// line break, CR LF, a line feed or a carriage return alone, starts a new row).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/files/file_declaration.h"

namespace vd::db {

// Where a column's value lives.
struct Column {
  std::string name;  // "lastname"
  bool memo = false;
  size_t field = 0;  // index in the record's (or the memo's) fields
};
std::vector<Column> columns_of(const FileDeclaration& declaration);

// The buffers' values as texts, one per column.
std::vector<std::string> row_of(const DeclaredFile& file, const std::vector<Column>& columns);

// The values of one record, checked and converted, ready to be put into the buffers.
struct PreparedRecord {
  std::vector<std::pair<size_t, Value>> record;                  // field, value
  std::vector<std::tuple<size_t, size_t, Value>> memo;           // field, element, value
};
// Converts one column's text; the reason of a refusal when the value cannot be held.
std::optional<std::string> prepare_value(const DeclaredFile& file, const Column& column, std::string_view text,
                                         PreparedRecord& out);
// Blank buffers, then the prepared values.
void store(DeclaredFile& file, const PreparedRecord& prepared);

// A decimal number that fits DECIMAL(digits, decimals) (an optional sign, digits, a point and
// decimals) as the field stores it; "-0" is zero (a negative zero would sort before 0 in the keys).
std::string pack_digits(std::string_view number, int digits, int decimals);

// UTF-8 to code page 437, refusing what the code page cannot hold: the reason, or nothing.
std::optional<std::string> strict_cp437(std::string_view utf8, std::string& out);

}  // namespace vd::db
