/*
 * Reads the card in the buffers of CARDS2 as whole numbers and clipped strings, and supplies the
 * folding and money format used with them. CardView finds a field by its definition's offset and
 * length, then hands the bytes to packed_units or clipped. CardView keeps no copy of the card, so
 * an answer holds for whatever record is in the buffers at that moment.
 */
#include "tools/valderon_db/card_figures.h"

#include <algorithm>

#include "app/files.h"
#include "runtime/core/national.h"

namespace vd::db {

int64_t packed_units(const uint8_t* p, size_t length) {
  // The sign and the first digit in byte 0, then two digits a byte.
  int64_t n = std::min(p[0] & 0x0F, 9);
  // -12.50 in five bytes is 80 00 00 12 50: n goes 0, 0, 0, 12, 1250, and the top bit of byte 0
  // makes it -1250.
  for (size_t i = 1; i < length; ++i) n = n * 100 + std::min(p[i] >> 4, 9) * 10 + std::min(p[i] & 0x0F, 9);
  return (p[0] & 0x80) ? -n : n;
}

const uint8_t* CardView::bytes(size_t field) const { return file.record.data() + file.record.def(field).offset; }

int64_t CardView::year() const { return packed_units(bytes(app::CAR_YEAR), file.record.def(app::CAR_YEAR).shape.length); }

int64_t CardView::price_cents() const {
  return packed_units(bytes(app::CAR_PRICE), file.record.def(app::CAR_PRICE).shape.length);
}

int64_t CardView::value_cents() const {
  return packed_units(bytes(app::CAR_VALUE), file.record.def(app::CAR_VALUE).shape.length);
}

namespace {

std::string_view clipped(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

// The view points into the record buffer, so copy the text before another card is read there.
std::string_view CardView::text(size_t field) const { return clipped(bytes(field), file.record.def(field).shape.length); }

std::string CardView::name() const {
  const std::string_view last = text(app::CAR_LASTNAME), first = text(app::CAR_FIRSTNAME);
  if (last.empty() || first.empty()) return std::string(last.empty() ? first : last);
  return std::string(last) + ", " + std::string(first);
}

std::string CardView::year_text() const {
  const int64_t y = year();
  return y == 0 ? std::string() : std::to_string(y);
}

std::string CardView::notes() const {
  const FieldDef& def = file.memo.def(app::CAR_NOTES);
  std::string out;
  bool goes_on = false;  // the row before was full: the line goes on in this one, as the form fills them
  for (size_t line = 0; line < def.elements; ++line) {
    const std::string_view row = clipped(file.memo.data() + def.offset + line * def.shape.length, def.shape.length);
    if (!out.empty() && !goes_on) out.push_back(' ');
    out += row;
    // A row filled up to a last character that is a blank is clipped and counts as not full; the
    // blank added before the next row takes its place.
    goes_on = row.size() == def.shape.length;
  }
  return out;
}

uint8_t key_fold(uint8_t c) {
  const NationalBlock& nb = national_block();
  return nb.weight(nb.to_upper(c));
}

std::string key_folded(std::string_view text) {
  // Trailing blanks go before the folding, as the weight of a blank need not be a blank.
  std::string out(text);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  for (char& c : out) c = static_cast<char>(key_fold(static_cast<uint8_t>(c)));
  return out;
}

std::string money_text(int64_t cents, bool commas) {
  const bool negative = cents < 0;
  // Negating as unsigned also works for the smallest int64_t. The sign is written apart, so -1
  // gives -0.01.
  const uint64_t units = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  const std::string whole = std::to_string(units / 100);
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    if (commas && i && (whole.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  const unsigned part = static_cast<unsigned>(units % 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + part / 10));
  out.push_back(static_cast<char>('0' + part % 10));
  return out;
}

}  // namespace vd::db
