/*
 * Converts between CSV text and lists of fields. The parser makes one forward pass with a single
 * index, taking records, then fields, then bytes, and counts line feeds as it goes so that an
 * error can name its line. The writing functions build a record field by field, quoting and
 * doubling in the way the parser undoes.
 */
#include "tools/valderon_db/csv.h"

namespace vd::db {

bool parse_csv(std::string_view text, std::vector<CsvRecord>& records, std::string& error) {
  auto too_long = [&](const std::string& field, size_t at_line) {
    if (field.size() <= kLongestCsvField) return false;
    error = "line " + std::to_string(at_line) + ": a field longer than " + std::to_string(kLongestCsvField) +
            " bytes (no value of a card is near that long)";
    return true;
  };
  records.clear();
  size_t i = 0, line = 1;
  const size_t n = text.size();
  while (i < n) {
    CsvRecord record;
    record.line = line;
    // An empty line (CR LF or LF alone) holds no record.
    if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
      i += text[i] == '\r' ? 2 : 1;
      ++line;
      continue;
    }
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        const size_t opened = line;
        ++i;
        for (;;) {
          if (i >= n) {
            error = "line " + std::to_string(opened) + ": a quoted field is never closed";
            return false;
          }
          const char c = text[i++];
          if (c == '"') {
            // Two quotes in a row stand for one: "a""b" gives a"b. A quote followed by anything
            // else closes the field.
            if (i < n && text[i] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
          if (too_long(field, opened)) return false;
        }
        if (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          error = "line " + std::to_string(line) + ": text after the closing quote of a field";
          return false;
        }
      } else {
        // A CR without an LF after it does not end the field; it is kept as data.
        while (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"') {
            error = "line " + std::to_string(line) + ": a quote inside an unquoted field";
            return false;
          }
          field.push_back(text[i++]);
          if (too_long(field, line)) return false;
        }
      }
      record.fields.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        // The loop runs again even at the end of the input, so "a," gives two fields, the second
        // empty.
        ++i;
        continue;
      }
      break;
    }
    // The last record may lack a line end. A CR met here surely has its LF after it, since a field
    // stops at no other CR.
    if (i < n) {  // the record's line end
      i += text[i] == '\r' ? 2 : 1;
      ++line;
    }
    records.push_back(std::move(record));
  }
  return true;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

}  // namespace vd::db
