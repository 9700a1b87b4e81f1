// Fuzz target: the CSV import's reading of a file from arbitrary bytes, as valderon-db import
// reads it (the separator chosen by the first line, the header matched to the columns, each row
// checked and converted into a card), held to a property: a row accepted is exported back the
// same. For every accepted row, the card's row as export writes it
//   - reads back through the CSV reader as the same texts and is accepted again, giving the very
//     same record and memo bytes (export and import are each other's inverse on cards);
//   - says what the row said: each text as it was typed, without the blanks at its end; each
//     number as the same number (a money cell such as "$1,800.00" as 1800.00); the notes as the
//     rows the form's text box fills from the text, each without its trailing blanks.
// Anything else, a crash or a sanitizer report included, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/files.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/import_rows.h"

namespace {

using namespace vd;
using namespace vd::db;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "*** FINDING: %s\n", what.c_str());
  std::abort();
}

CsvReader::Source from(std::string_view text) {
  return [text, at = size_t{0}](char* buffer, size_t count) mutable -> long {
    const size_t n = std::min(count, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

std::string clip(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// A number's text as sign, integer digits without leading zeros and decimals without trailing
// ones, once blanks, a dollar sign and the commas between digit groups are gone ("-0" is "0").
std::string number_of(std::string_view t) {
  std::string s;
  for (char c : t)
    if (c != ' ' && c != '\t' && c != '$' && c != ',') s.push_back(c);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  const size_t point = s.find('.');
  std::string whole = s.substr(0, point), part = point == std::string::npos ? "" : s.substr(point + 1);
  while (!whole.empty() && whole[0] == '0') whole.erase(0, 1);
  while (!part.empty() && part.back() == '0') part.pop_back();
  if (whole.empty() && part.empty()) return "0";
  return (negative ? "-" : "") + (whole.empty() ? "0" : whole) + (part.empty() ? "" : "." + part);
}

// The rows a text fills, 30 characters each, a line break (CR LF, LF or CR) starting a new one,
// each without its trailing blanks, and no empty rows at the end.
std::vector<std::string> rows_of(std::string_view text, size_t width) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') lines.emplace_back();
    else lines.back().push_back(text[i]);
  }
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    std::string bytes;
    if (strict_cp437(line, bytes)) finding("a line of accepted notes is not code page 437");
    if (bytes.empty()) rows.emplace_back();
    for (size_t at = 0; at < bytes.size(); at += width) rows.push_back(bytes.substr(at, width));
  }
  for (std::string& r : rows) r = clip(r);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> rows_of_export(std::string_view text) {
  std::vector<std::string> rows(1);
  for (char c : text) {
    if (c == '\n') rows.emplace_back();
    else rows.back().push_back(c);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::vector<std::string> bytes;
  for (const std::string& r : rows) {
    std::string b;
    if (strict_cp437(r, b)) finding("export wrote notes that do not read back");
    bytes.push_back(b);
  }
  return bytes;
}

// Holds the row against what was exported of it: column by column, then once more through CSV.
void check_row(const std::vector<Column>& all, const std::vector<std::string>& header,
               const std::vector<std::string>& fields, const PreparedRecord& card) {
  const DeclaredFile& file = app::CARDS2;
  store(app::CARDS2, card);
  const std::vector<std::string> exported = row_of(file, all);
  const std::string record(reinterpret_cast<const char*>(file.record.data()), file.record.length());
  const std::string memo(reinterpret_cast<const char*>(file.memo.data()), file.memo.length());

  for (size_t i = 0; i < header.size(); ++i) {
    const std::string key = column_key(header[i]);
    size_t c = 0;
    while (all[c].name != key) ++c;
    const FieldDef& def = (all[c].memo ? file.memo : file.record).def(all[c].field);
    const std::string& out = exported[c];
    if (def.shape.type == Type::Decimal) {
      if (number_of(fields[i]) != number_of(out)) finding(key + " \"" + fields[i] + "\" was exported as " + out);
    } else if (def.elements > 1) {
      if (rows_of(fields[i], def.shape.length) != rows_of_export(out)) finding(key + " rows differ: \"" + fields[i] + "\"");
    } else {
      std::string typed;  // the text as code page 437 keeps it, then as export gives it back
      if (strict_cp437(clip(fields[i]), typed)) finding(key + " accepted but not code page 437");
      if (clip(fields[i]) != out) finding(key + " \"" + fields[i] + "\" was exported as \"" + out + "\"");
    }
  }

  // Through CSV once more: the export's line reads back as its texts and is the same card.
  const std::string line = csv_line(exported);
  CsvReader reader(from(line));
  CsvRecord again;
  if (reader.next(again) != CsvReader::Result::Record || again.fields != exported)
    finding("the exported line does not read back as its texts: " + line);
  std::vector<std::string> names;
  for (const Column& c : all) names.push_back(c.name);
  ImportColumns columns(file.declaration);
  if (!columns.read_header(names).empty()) finding("the export's header is refused");
  PreparedRecord second;
  const std::vector<std::string> refused = columns.read_row(file, again.fields, "row 2", second);
  if (!refused.empty()) finding("an exported row is refused: " + refused.front() + " in " + line);
  store(app::CARDS2, second);
  if (std::string(reinterpret_cast<const char*>(file.record.data()), file.record.length()) != record ||
      std::string(reinterpret_cast<const char*>(file.memo.data()), file.memo.length()) != memo)
    finding("the exported row imports to another card: " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CsvReader reader(from(text));
  reader.set_separator(separator_of(reader.first_line()));
  CsvRecord header;
  if (reader.next(header) != CsvReader::Result::Record) return 0;
  ImportColumns columns(app::CARDS2.declaration);
  if (!columns.read_header(header.fields).empty()) return 0;
  const std::vector<Column> all = columns_of(app::CARDS2.declaration);
  CsvRecord row;
  PreparedRecord card;
  for (int rows = 0; rows < 64 && reader.next(row) == CsvReader::Result::Record; ++rows)
    if (columns.read_row(app::CARDS2, row.fields, "row", card).empty()) check_row(all, header.fields, row.fields, card);
  return 0;
}
