// The CSV reader on inputs that arrive in pieces of every size: the records must not depend on
// where the pieces end (a CR LF, a doubled quote or a byte-order mark cut in two).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/valderon_db/csv.h"

namespace vd::db {
namespace {

// A source giving the text in pieces of at most `piece` bytes.
CsvReader::Source pieces(const std::string& text, size_t piece) {
  auto at = std::make_shared<size_t>(0);
  return [text, piece, at](char* buffer, size_t count) -> long {
    const size_t n = std::min({piece, count, text.size() - *at});
    std::memcpy(buffer, text.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

struct Read {
  std::vector<std::vector<std::string>> records;
  std::vector<size_t> lines;
  CsvReader::Result last;
  std::string error;
};

Read read_all(const std::string& text, size_t piece, char separator = ',') {
  CsvReader reader(pieces(text, piece), separator);
  Read r;
  CsvRecord record;
  while ((r.last = reader.next(record)) == CsvReader::Result::Record) {
    r.records.push_back(record.fields);
    r.lines.push_back(record.line);
  }
  r.error = reader.error();
  return r;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReader, RecordsDoNotDependOnWhereThePiecesOfTheInputEnd) {
  const struct {
    std::string text;
    Rows rows;
    std::vector<size_t> lines;
  } cases[] = {
      {"\xEF\xBB\xBF" "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"a,b\r3,4\r\r5,6", {{"a", "b"}, {"3", "4"}, {"5", "6"}}, {1, 2, 4}},
      {"a,\"x\r\ny\",\"say \"\"hi\"\"\"\n,\n", {{"a", "x\r\ny", "say \"hi\""}, {"", ""}}, {1, 3}},
      {"\"\"\r\n\"q\"\"\"\r\n", {{""}, {"q\""}}, {1, 2}},
      {"x\n\n\r\n\ry", {{"x"}, {"y"}}, {1, 5}},
  };
  for (const auto& c : cases)
    for (size_t piece : {1, 2, 3, 7, 65536}) {
      SCOPED_TRACE(::testing::PrintToString(c.text) + " in pieces of " + std::to_string(piece));
      const Read r = read_all(c.text, piece);
      EXPECT_EQ(r.last, CsvReader::Result::End) << r.error;
      EXPECT_EQ(r.records, c.rows);
      EXPECT_EQ(r.lines, c.lines);
    }
}

TEST(CsvReader, MalformedInputIsToldWithItsLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\"c\r\n", "line 2: a quote inside an unquoted field"},
      {"a\r\"b\"c\r", "line 2: text after the closing quote of a field"},
      {"a\n\"b\nc", "line 2: a quoted field is never closed"},
      {"a\n" + std::string(5000, 'x') + "\n", "line 2: a field longer than 4096 bytes"},
  };
  for (const auto& [text, error] : cases)
    for (size_t piece : {1, 5, 65536}) {
      SCOPED_TRACE(text.substr(0, 20) + " in pieces of " + std::to_string(piece));
      const Read r = read_all(text, piece);
      EXPECT_EQ(r.last, CsvReader::Result::Malformed);
      EXPECT_EQ(r.error.rfind(error, 0), 0u) << r.error;
    }
  // A line longer than any line may be stops the reading, also inside a field long already.
  const Read r = read_all("a\n" + std::string(70000, 'x'), 4096);
  EXPECT_EQ(r.last, CsvReader::Result::TooLong);
  EXPECT_EQ(r.error, "line 2 is longer than 65,536 bytes, which no row of cards is");
}

TEST(CsvReader, TheFirstLineChoosesTheSeparator) {
  const std::pair<std::string, char> cases[] = {
      {"lastname,firstname;x\r\n", ','}, {"lastname;firstname\r\n", ';'}, {"lastname\tfirstname\n", '\t'},
      {"a;b\tc;d\r", ';'},               {"a\tb\tc;d\n", '\t'},           {"lastname\r\n", ','},
  };
  for (const auto& [text, separator] : cases) {
    CsvReader reader(pieces(text, 2));
    EXPECT_EQ(separator_of(reader.first_line()), separator) << text;
  }
  // A first line the input ends in, without a line end, is all of it.
  for (size_t piece : {1, 3, 65536}) {
    CsvReader reader(pieces("lastname;year", piece));
    EXPECT_EQ(reader.first_line(), "lastname;year");
  }
  // Fields split at the separator chosen, a comma then being part of a field.
  EXPECT_EQ(read_all("a;\"b;c\";1,5\r\n", 3, ';').records, (Rows{{"a", "b;c", "1,5"}}));
  EXPECT_EQ(read_all("a\t\"b\tc\"\t\r\n", 3, '\t').records, (Rows{{"a", "b\tc", ""}}));
}

}  // namespace
}  // namespace vd::db
