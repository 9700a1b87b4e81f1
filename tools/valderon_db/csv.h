// Comma-separated values as RFC 4180 has them, and as spreadsheets write them: fields separated
// by a comma (or, in locales whose decimal mark is a comma, a semicolon or a tab), records ended
// by CR LF, a line feed alone or a carriage return alone (old Mac spreadsheets), a field quoted
// when it holds the separator, a quote or a line break, and a quote inside a quoted field
// doubled. A line break inside a quoted field stays in the field as it was written. Text passes
// through as bytes; the callers convert it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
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

// The records of an input, read one at a time from a source of bytes: the memory it takes is a
// piece of the input and the record at hand, whatever the size of the input.
class CsvReader {
 public:
  // Up to count bytes into buffer: the number read, 0 at the end, -1 when reading failed.
  using Source = std::function<long(char* buffer, size_t count)>;
  explicit CsvReader(Source source, char separator = ',');

  // The input's first line, without a byte-order mark some editors write (which the records
  // leave out too), for choosing the separator before the first record is read. At most
  // kLongestCsvLine bytes.
  std::string_view first_line();
  void set_separator(char separator);
  char separator() const { return separator_; }

  // Record: the next record (an entirely empty line holds none). End: the input ended.
  // Malformed: a quote inside an unquoted field, text after a closing quote, a quoted field
  // never closed, a field longer than kLongestCsvField. TooLong: a line longer than
  // kLongestCsvLine. Failed: the source failed. After any of the last three, error() names the
  // line and what is wrong, and nothing more is read.
  enum class Result { Record, End, Malformed, TooLong, Failed };
  Result next(CsvRecord& record);
  const std::string& error() const { return error_; }

 private:
  static constexpr int kEnd = -1, kStop = -2;
  bool fill();
  int peek();
  int take();
  bool at_line_end(int c) const { return c == '\r' || c == '\n'; }
  void take_line_end();
  bool take_run(std::string& field, bool quoted, bool& too_long);
  void line_too_long();
  Result stop(Result why, std::string error);

  Source source_;
  char separator_;
  std::array<bool, 256> ends_run_{};         // the separator, a quote, CR and LF
  std::array<bool, 256> ends_quoted_run_{};  // a quote, CR and LF
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  bool ended_ = false, failed_ = false, started_ = false;
  size_t line_ = 1, line_length_ = 0;
  bool after_cr_ = false;
  bool stopped_ = false;
  Result stopped_as_ = Result::End;
  std::string error_;
};

// The separator of an input whose first line is this: a comma when it has one, else a semicolon
// or a tab, whichever it has (the more frequent when it has both), else a comma.
char separator_of(std::string_view first_line);
// The separator's name as the output tells it: "commas", "semicolons", "tabs".
const char* separator_name(char separator);

// One field as it is written: quoted only when it has to be.
std::string csv_field(std::string_view text);
// A whole record with its CR LF.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace vd::db
