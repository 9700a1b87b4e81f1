#include "tools/valderon_db/export_row.h"

#include <algorithm>

#include "platform/cp437.h"
#include "runtime/core/value.h"

namespace vd::db {

namespace {

// Code page 437 bytes without their trailing blanks (a zero byte counts as blank) as UTF-8.
void append_text(std::string& out, const uint8_t* bytes, size_t n) {
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == 0)) --n;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) out.push_back(static_cast<char>(bytes[i]));
    else platform::append_utf8(out, platform::cp437_to_unicode(bytes[i]));
  }
}

// A DECIMAL with all of its decimals, as unpack_decimal writes it.
void append_decimal(std::string& out, const uint8_t* b, int digits, int decimals) {
  if (b[0] & 0x80) out.push_back('-');
  const size_t start = out.size();
  for (int pos = 0; pos < digits + decimals; ++pos) {
    if (pos == digits) {
      if (out.size() == start) out.push_back('0');
      out.push_back('.');
    }
    const int d = pos == 0 ? b[0] & 0x0F : ((pos - 1) % 2 == 0 ? b[1 + (pos - 1) / 2] >> 4 : b[1 + (pos - 1) / 2] & 0x0F);
    const char c = static_cast<char>('0' + (d > 9 ? 9 : d));
    if (c != '0' || out.size() != start || pos >= digits) out.push_back(c);
  }
  if (out.size() == start) out.push_back('0');
}

// Quotes the field that begins at `from` when it holds a comma, a quote or a line end.
void quote_from(std::string& out, size_t from) {
  if (out.find_first_of(",\"\r\n", from) == std::string::npos) return;
  std::string field = "\"";
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i] == '"') field.push_back('"');
    field.push_back(out[i]);
  }
  field.push_back('"');
  out.replace(from, std::string::npos, field);
}

}  // namespace

void append_csv_row(const DeclaredFile& file, const std::vector<Column>& columns, std::string& out) {
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.push_back(',');
    const size_t from = out.size();
    const Group& g = columns[c].memo ? file.memo : file.record;
    const FieldDef& def = g.def(columns[c].field);
    const uint8_t* at = g.data() + def.offset;
    if (def.shape.type == Type::Decimal) {
      for (size_t e = 0; e < def.elements; ++e) {
        if (e > 0) out.push_back('\n');
        append_decimal(out, at + e * def.shape.length, def.shape.digits, def.shape.decimals);
      }
    } else if (is_text_type(def.shape.type)) {
      // The lines of an array field joined by line feeds, blank lines at the end left out.
      size_t lines = def.elements;
      auto blank = [&](size_t e) {
        const uint8_t* p = at + e * def.shape.length;
        return std::all_of(p, p + def.shape.length, [](uint8_t b) { return b == ' ' || b == 0; });
      };
      while (lines > 1 && blank(lines - 1)) --lines;
      for (size_t e = 0; e < lines; ++e) {
        if (e > 0) out.push_back('\n');
        append_text(out, at + e * def.shape.length, def.shape.length);
      }
    } else {
      // Any other kind of field, as the general conversion writes it.
      std::vector<std::string> lines;
      for (size_t e = 0; e < def.elements; ++e) lines.push_back(platform::cp437_to_utf8(to_text(g.value(columns[c].field, e))));
      while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
      for (size_t e = 0; e < lines.size(); ++e) out += (e ? "\n" : "") + lines[e];
    }
    quote_from(out, from);
  }
  out += "\r\n";
}

}  // namespace vd::db
