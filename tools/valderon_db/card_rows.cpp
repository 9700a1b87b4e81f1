#include "tools/valderon_db/card_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"

namespace vd::db {

namespace {

// A name without a colon is kept whole. The cast to unsigned char matters because tolower is
// undefined for negative values, which a plain char above 0x7F can be.
std::string lower_name(std::string_view prefixed) {
  const size_t colon = prefixed.find(':');
  std::string name(colon == std::string_view::npos ? prefixed : prefixed.substr(colon + 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Code page 437 bytes of a field without their trailing blanks (a zero byte counts as blank).
std::string clipped(std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0')) --end;
  return std::string(bytes.substr(0, end));
}

// Blanks are cut while the text is still one byte a character; a DECIMAL is unpacked with its
// declared decimals instead.
std::string text_of(const Value& v) {
  if (v.type() == Type::Decimal) return unpack_decimal(v.data(), v.shape().digits, v.shape().decimals);
  if (is_text_type(v.type())) return platform::cp437_to_utf8(clipped(v.bytes()));
  return platform::cp437_to_utf8(to_text(v));
}

std::string hex_code(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// One UTF-8 character at text[i]: its code point, or nothing for a malformed sequence.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& i) {
  // The index moves past the character only on success; on a malformed sequence it stays put, so a
  // caller must stop there or it would loop forever. For example C3 A9 gives 3, then (3 << 6) |
  // 0x29 = 0xE9.
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07;
  } else {
    // Stray continuation bytes end up here, as do C0 and C1, which could only begin overlong
    // forms, and F5 upward, which would pass U+10FFFF.
    return std::nullopt;
  }
  if (i + static_cast<size_t>(extra) >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // The least code point that needs 1, 2 or 3 continuation bytes, indexed by their count. E0 80 80
  // decodes to 0, below 0x800, and is refused as overlong; surrogates are refused too.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += static_cast<size_t>(extra) + 1;
  return c;
}

// A plain decimal number for DECIMAL(digits, decimals): nothing when it fits, else the reason.
std::optional<std::string> check_decimal(std::string_view t, int digits, int decimals) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  const size_t point = t.find('.');
  // With no point, substr(0, npos) takes the whole text. ".5" and "5." both pass, while "." or a
  // lone sign has no digits and is refused.
  std::string_view whole = t.substr(0, point), part = point == std::string_view::npos ? "" : t.substr(point + 1);
  if (whole.empty() && part.empty()) return "is not a number";
  for (std::string_view s : {whole, part})
    for (char c : s)
      if (c < '0' || c > '9') return "is not a number";
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!part.empty() && part.back() == '0') part.remove_suffix(1);
  // Counted after the padding zeros are gone: "007.50" has one digit before the point and one
  // decimal.
  if (static_cast<int>(whole.size()) > digits)
    return "has more than " + std::to_string(digits) + " digits before the point";
  if (static_cast<int>(part.size()) > decimals)
    return decimals == 0 ? std::string("must be a whole number")
                         : "has more than " + std::to_string(decimals) + " decimals";
  return std::nullopt;
}

}  // namespace

// The checked number packed as DECIMAL(digits, decimals) keeps it, from its digits (no binary
// fraction in between, and no length past which a text would be cut): the sign and the first
// digit in the first byte, then two digits a byte, high nibble first.
std::string pack_digits(std::string_view t, int digits, int decimals) {
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const size_t point = t.find('.');
  std::string_view whole = t.substr(0, point), part = point == std::string_view::npos ? "" : t.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!part.empty() && part.back() == '0') part.remove_suffix(1);
  const auto n = static_cast<size_t>(digits + decimals);
  std::string field(n, '0');
  field.replace(static_cast<size_t>(digits) - whole.size(), whole.size(), whole);
  field.replace(static_cast<size_t>(digits), part.size(), part);
  negative = negative && field.find_first_not_of('0') != std::string::npos;  // "-0" is zero
  std::string out(pack_decimal(0, digits, decimals).size(), '\0');
  auto nibble = [&](size_t pos) { return pos < n ? static_cast<uint8_t>(field[pos] - '0') : uint8_t{0}; };
  out[0] = static_cast<char>((negative ? 0x80 : 0x00) | nibble(0));
  for (size_t b = 1; b < out.size(); ++b)
    out[b] = static_cast<char>((nibble(2 * b - 1) << 4) | nibble(2 * b));
  return out;
}

namespace {

// A number as a spreadsheet shows money: a dollar sign before the digits (after a sign or before
// it) and commas between groups of three digits ("$1,800.00", "-$12.50", "1,800"). The plain
// number, or nothing when the text is not of that form.
std::optional<std::string> plain_number(std::string_view t) {
  std::string sign;
  auto take_sign = [&] {
    if (sign.empty() && !t.empty() && (t[0] == '-' || t[0] == '+')) {
      sign = t.substr(0, 1);
      t.remove_prefix(1);
    }
  };
  take_sign();
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  take_sign();
  const size_t point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  std::string digits;
  size_t group = 0;  // digits since the last comma
  bool grouped = false;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == ',') {
      if (i == 0 || (grouped && group != 3) || (!grouped && group > 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      digits.push_back(whole[i]);
      ++group;
    }
  }
  if (grouped && group != 3) return std::nullopt;
  return sign + digits + std::string(point == std::string_view::npos ? "" : t.substr(point));
}

// Digits, a comma and one or two digits: a decimal comma, as some locales write money.
bool decimal_comma(std::string_view t) {
  const size_t comma = t.rfind(',');
  if (comma == std::string_view::npos || comma == 0 || t.size() - comma - 1 > 2 || t.size() - comma - 1 == 0)
    return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '-'; });
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

}  // namespace

std::optional<std::string> strict_cp437(std::string_view utf8, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    // Printable ASCII is itself in code page 437 (the usual case: take a run of it at once).
    size_t plain = i;
    while (plain < utf8.size() && utf8[plain] >= 0x20 && utf8[plain] < 0x7F) ++plain;
    out.append(utf8.substr(i, plain - i));
    i = plain;
    if (i >= utf8.size()) break;
    const std::optional<char32_t> c = decode_utf8(utf8, i);
    if (!c) return "is not valid UTF-8";
    if (*c < 0x20 || *c == 0x7F) return "holds the control character " + hex_code(*c);
    // A character the code page only stands in for (Greek beta, shown by the sharp s) would come
    // back as another from an export: refused like one it lacks.
    const std::optional<uint8_t> b = platform::unicode_to_cp437(*c);
    if (!b || platform::cp437_to_unicode(*b) != *c) {
      std::string shown;
      platform::append_utf8(shown, *c);
      return "holds " + shown + " (" + hex_code(*c) + "), which code page 437 does not have";
    }
    out.push_back(static_cast<char>(*b));
  }
  return std::nullopt;
}

std::vector<Column> columns_of(const FileDeclaration& d) {
  std::vector<Column> out;
  // Field indexes start at 0 again for the memo, so an index means something only together with
  // the memo flag.
  for (size_t i = 0; i < d.fields.size(); ++i) out.push_back({lower_name(d.fields[i].name), false, i});
  for (size_t i = 0; i < d.memo.fields.size(); ++i) out.push_back({lower_name(d.memo.fields[i].name), true, i});
  return out;
}

std::vector<std::string> row_of(const DeclaredFile& file, const std::vector<Column>& columns) {
  std::vector<std::string> row;
  for (const Column& c : columns) {
    const Group& g = c.memo ? file.memo : file.record;
    const FieldDef& def = g.def(c.field);
    std::vector<std::string> lines;
    for (size_t e = 0; e < def.elements; ++e) lines.push_back(text_of(g.value(c.field, e)));
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    // Blank lines in the middle survive: "a", "", "b", "" becomes "a", an empty line and "b".
    std::string text;
    for (size_t e = 0; e < lines.size(); ++e) text += (e ? "\n" : "") + lines[e];
    row.push_back(std::move(text));
  }
  return row;
}

std::optional<std::string> prepare_value(const DeclaredFile& file, const Column& column, std::string_view text,
                                         PreparedRecord& out) {
  const FieldDef& def = (column.memo ? file.memo : file.record).def(column.field);
  const Shape& shape = def.shape;
  if (shape.type == Type::Decimal) {
    const std::string_view t = trimmed(text);
    if (t.empty()) {
      out.record.emplace_back(column.field, Value(shape, pack_decimal(0, shape.digits, shape.decimals)));
      return std::nullopt;
    }
    std::optional<std::string> plain;
    if (t.find_first_of("$,") != std::string_view::npos) {
      plain = plain_number(t);
      if (!plain)
        return decimal_comma(t) ? "is not a number (write the decimals after a point: " +
                                      std::string(t.substr(0, t.rfind(','))) + "." +
                                      std::string(t.substr(t.rfind(',') + 1)) + ")"
                                : std::string("is not a number");
    }
    const std::string_view number = plain ? std::string_view(*plain) : t;
    if (auto why = check_decimal(number, shape.digits, shape.decimals)) return *why;
    out.record.emplace_back(column.field, Value(shape, pack_digits(number, shape.digits, shape.decimals)));
    return std::nullopt;
  }
  if (shape.type != Type::String) return "is a kind of field this utility does not read";

  if (def.elements <= 1) {
    std::string bytes;
    if (auto why = strict_cp437(text, bytes)) return *why;
    if (bytes.size() > shape.length)
      return "is " + std::to_string(bytes.size()) + " characters long, at most " + std::to_string(shape.length) +
             " fit";
    bytes.resize(shape.length, ' ');
    if (column.memo) out.memo.emplace_back(column.field, 0, Value(shape, bytes));
    else out.record.emplace_back(column.field, Value(shape, bytes));
    return std::nullopt;
  }

  // Rows of text (the notes: one text in four rows of 30), filled in order as the form's text
  // box fills them: a line longer than a row goes on in the next row, and a line break (CR LF, a
  // line feed or a carriage return alone) starts a new row.
  std::vector<std::string> lines;
  {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n' || text[i] == '\r') {
        lines.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(text[i]);
      }
    }
    lines.push_back(std::move(line));
  }
  std::vector<std::string> rows;
  for (size_t e = 0; e < lines.size(); ++e) {
    std::string bytes;
    if (auto why = strict_cp437(lines[e], bytes))
      return (lines.size() > 1 ? "line " + std::to_string(e + 1) + " " : std::string()) + *why;
    if (bytes.empty()) rows.emplace_back();
    for (size_t at = 0; at < bytes.size(); at += shape.length) rows.push_back(bytes.substr(at, shape.length));
  }
  while (rows.size() > def.elements && rows.back().empty()) rows.pop_back();
  if (rows.size() > def.elements)
    return "needs " + std::to_string(rows.size()) + " rows of " + std::to_string(shape.length) + " characters, at most " +
           std::to_string(def.elements) + " fit (" + std::to_string(def.elements * shape.length) +
           " characters; a line feed starts a new row)";
  for (size_t e = 0; e < rows.size(); ++e) {
    rows[e].resize(shape.length, ' ');
    if (column.memo) out.memo.emplace_back(column.field, e, Value(shape, rows[e]));
    else out.record.emplace_back(column.field, Value(shape, rows[e]));
  }
  return std::nullopt;
}

void store(DeclaredFile& file, const PreparedRecord& prepared) {
  // Must come before the values are set, or unmentioned fields and memo rows would keep the
  // previous record's contents.
  file.clear();
  for (const auto& [field, value] : prepared.record) file.record.set(field, value);
  for (const auto& [field, element, value] : prepared.memo) file.memo.set(field, value, element);
}

}  // namespace vd::db
