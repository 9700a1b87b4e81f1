// Comma-separated values as RFC 4180 has them: fields separated by commas, records by CR LF (a
// lone LF is accepted on reading), a field quoted when it holds a comma, a quote, CR or LF, and a
// quote inside a quoted field doubled. Text passes through as bytes; the callers convert it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vd::db {

struct CsvRecord {
  std::vector<std::string> fields;
  size_t line = 0;  // the line of the input on which the record begins, from 1
};

// The longest field and line the reading takes; anything longer is no card (and an endless
// input such as /dev/zero stops there instead of filling the memory).
inline constexpr size_t kLongestCsvField = 4096, kLongestCsvLine = 65536;

// Splits the whole input into records. An entirely empty line is skipped. On malformed input
// (a quote inside an unquoted field, text after a closing quote, a quoted field never closed, a
// field longer than kLongestCsvField) returns false with error naming the line; records then
// holds the records before the one that is malformed.
bool parse_csv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

// One field as it is written: quoted only when it has to be.
std::string csv_field(std::string_view text);
// A whole record with its CR LF.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vd::db
