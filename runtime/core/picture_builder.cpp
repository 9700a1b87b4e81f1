/*
 * Turns chained builder calls into the byte record that a Picture holds. Each builder's
 * constructor fixes the class and fills cells_ through add(). A setter that changes the cells runs
 * lay_out() again, which clears them and rebuilds from the stored settings, so setters can be
 * chained in any order. Conversion to a Picture goes through build(), which writes the head fields
 * and cells into one record and derives the digit positions. string() skips the builders and
 * writes its record directly.
 */
#include "runtime/core/picture_builder.h"

#include <algorithm>

#include "runtime/core/bytes.h"

namespace vd::pic {

namespace {
// The width is stored in a single byte, so 255 cells is the limit. build() drops cells beyond it,
// and string() clamps to it.
constexpr size_t kMaxWidth = 255;
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Kind and flags share one byte, so a kind must be masked with kKindMask before it is compared.
// Callers use the returned index to note where the point, a sign or the units digit landed.
int Layout::add(uint8_t ch, CellKind kind, uint8_t kind_flags) {
  cells_.push_back(Cell{ch, static_cast<uint8_t>(static_cast<uint8_t>(kind) | kind_flags)});
  return static_cast<int>(cells_.size()) - 1;
}

// Leaves the builder untouched, so it can be converted more than once and changed in between.
Picture Layout::build() const {
  const size_t width = std::min(cells_.size(), kMaxWidth);
  // After the head each cell takes two bytes, the character and then the kind with its flags.
  std::vector<uint8_t> rec(Picture::kCells + 2 * width, 0);
  rec[Picture::kWidth] = static_cast<uint8_t>(width);
  rec[Picture::kFlags] = static_cast<uint8_t>(static_cast<uint8_t>(class_) | flags_);
  // Only cells of kind Digit count here; BlankDigit cells do not. numeric("$5,.2") has the
  // currency in cell 0, separator in 3 and point in 7, which gives first 1, last 9 and count 7. In
  // a scientific picture the exponent digits are counted as well.
  int first = -1, last = -1, count = 0;
  for (size_t i = 0; i < width; ++i) {
    rec[Picture::kCells + 2 * i] = cells_[i].ch;
    rec[Picture::kCells + 2 * i + 1] = cells_[i].kind;
    if ((cells_[i].kind & Picture::kKindMask) == static_cast<uint8_t>(CellKind::Digit)) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  // Dates, times and patterns leave units_cell_ at -1 and get their last cell: 7 for mm/dd/yy.
  // With no cells at all this would be -1, which the max below turns into 0.
  const int units = units_cell_ >= 0 ? units_cell_ : static_cast<int>(width) - 1;
  rec[Picture::kUnitsCell] = static_cast<uint8_t>(std::max(units, 0));
  // A picture without digit cells stores 0 here, the same as one whose first digit is in cell 0;
  // only the digit count tells them apart.
  rec[Picture::kFirstDigitCell] = static_cast<uint8_t>(std::max(first, 0));
  rec[Picture::kLastDigitCell] = static_cast<uint8_t>(std::max(last, 0));
  rec[Picture::kDigitCount] = static_cast<uint8_t>(count);
  rec[Picture::kIntegerDigits] = integer_digits_;
  rec[Picture::kDecimalPlaces] = decimal_places_;
  rec[Picture::kPointCell] = point_cell_;
  rec[Picture::kPointChar] = point_char_;
  rec[Picture::kLeadSignChar] = lead_char_;
  rec[Picture::kLeadSignCell] = lead_cell_;
  rec[Picture::kTrailSignChar] = trail_char_;
  rec[Picture::kTrailSignCell] = trail_cell_;
  rec[Picture::kFillChar] = fill_char_;
  for (size_t j = 0; j < currency_.size() && j < Picture::kCurrencySize; ++j)
    rec[Picture::kCurrency + j] = static_cast<uint8_t>(currency_[j]);
  put_u16(rec.data() + Picture::kNumberFlags, number_flags_);
  return Picture(std::move(rec));
}

// ---- numeric ----

Numeric::Numeric(std::string_view shape) {
  class_ = PictureClass::Numeric;
  // One index walks the shape from left to right and each part may be absent. "$5,.2" gives
  // currency "$", 5 integer digits, group ',' and 2 decimals. The numbers are counts, so "8.10"
  // means ten decimal places.
  size_t i = 0;
  while (i < shape.size() && !is_digit(shape[i]) && shape[i] != '.' &&
         shape_currency_.size() < Picture::kCurrencySize)
    shape_currency_.push_back(shape[i++]);
  for (; i < shape.size() && is_digit(shape[i]); ++i) integers_ = integers_ * 10 + (shape[i] - '0');
  if (i < shape.size() && shape[i] != '.') group_ = shape[i++];
  if (i < shape.size() && shape[i] == '.')
    for (++i; i < shape.size() && is_digit(shape[i]); ++i) decimals_ = decimals_ * 10 + (shape[i] - '0');
  lay_out();
}

void Numeric::lay_out() {
  cells_.clear();
  // blank_when_zero() sets its bit directly in flags_ and has no member to restore it from, so the
  // bit must survive the rebuild. The editable bit is worked out again from editable_.
  flags_ = static_cast<uint8_t>((flags_ & Picture::kBlankWhenZero) | (editable_ ? Picture::kEditable : 0));
  // Likewise, floating(), fixed() and fill() store their choice only in these bits. The currency
  // and sign bits are cleared and set again below.
  number_flags_ &= Picture::kFloat | Picture::kFixed | Picture::kHasFill;
  currency_ = shape_currency_;
  integer_digits_ = static_cast<uint8_t>(integers_);
  decimal_places_ = static_cast<uint8_t>(decimals_);
  lead_char_ = lead_cell_ = trail_char_ = trail_cell_ = point_cell_ = point_char_ = 0;
  // The currency comes first: a fixed-mode picture writes it from position 0.
  for (char c : currency_) add(static_cast<uint8_t>(c), CellKind::Currency);
  // The currency's length shares the flag word with the flag bits.
  if (!currency_.empty())
    number_flags_ |= static_cast<uint16_t>(Picture::kHasCurrency | (currency_.size() & Picture::kCurrencyLengthMask));
  if (lead_) {
    lead_char_ = static_cast<uint8_t>(lead_);
    lead_cell_ = static_cast<uint8_t>(add(lead_char_, CellKind::Sign));
    number_flags_ |= Picture::kHasLeadSign;
  }
  units_cell_ = -1;
  for (int left = integers_ - 1; left >= 0; --left) {  // left: digits still to come after this one
    // The units digit gets its own flag and never the blank flag, even after
    // leading_zeros_blank().
    const uint8_t kind_flags = left == 0 ? Picture::kUnitsDigit : zeros_blank_ ? Picture::kBlankLeadingZero : 0;
    const int cell = add(' ', CellKind::Digit, kind_flags);
    if (left == 0) units_cell_ = cell;
    // With 5 integer digits, left runs from 4 to 0 and the separator follows the digit where left
    // is 3: 99,999. The test for left > 0 keeps a separator from following the units digit, since
    // 0 % 3 is also 0.
    if (group_ && left > 0 && left % 3 == 0) add(static_cast<uint8_t>(group_), CellKind::Group);
  }
  if (decimals_ > 0) {
    point_char_ = static_cast<uint8_t>(point_);
    point_cell_ = static_cast<uint8_t>(add(point_char_, CellKind::Point));
    for (int k = 0; k < decimals_; ++k) {
      const int cell = add(' ', CellKind::Digit);
      // For ".2" the point is cell 0 and the units cell becomes 1.
      if (units_cell_ < 0) units_cell_ = cell;  // no integer digits: the first digit cell
    }
  }
  if (trail_) {
    trail_char_ = static_cast<uint8_t>(trail_);
    trail_cell_ = static_cast<uint8_t>(add(trail_char_, CellKind::Sign));
    number_flags_ |= Picture::kHasTrailSign;
  }
  // A shape without digits must not keep -1, which build() would read as the last cell.
  if (units_cell_ < 0) units_cell_ = 0;
}

// Changes no cell, so no new layout is needed; lay_out() keeps the bit.
Numeric& Numeric::blank_when_zero() {
  flags_ |= Picture::kBlankWhenZero;
  return *this;
}
Numeric& Numeric::floating() {
  number_flags_ |= Picture::kFloat;
  return *this;
}
// Sets both bits because format_numeric looks at kFixed only when kFloat is set.
Numeric& Numeric::fixed() {
  number_flags_ |= Picture::kFloat | Picture::kFixed;
  return *this;
}
// A sign of 0 means no sign, and the rebuilt layout then has no cell for it.
Numeric& Numeric::leading_sign(char sign) {
  lead_ = sign;
  lay_out();
  return *this;
}
Numeric& Numeric::trailing_sign(char sign) {
  trail_ = sign;
  lay_out();
  return *this;
}
// Uses the same two settings as leading_sign() and trailing_sign(), so whichever call comes last
// decides the characters.
Numeric& Numeric::parentheses() {
  lead_ = '(';
  trail_ = ')';
  lay_out();
  return *this;
}
Numeric& Numeric::fill(char c) {
  fill_char_ = static_cast<uint8_t>(c);
  number_flags_ |= Picture::kHasFill;
  return *this;
}
Numeric& Numeric::leading_zeros_blank() {
  zeros_blank_ = true;
  lay_out();
  return *this;
}
Numeric& Numeric::point(char c) {
  point_ = c;
  lay_out();
  return *this;
}
Numeric& Numeric::not_editable() {
  editable_ = false;
  lay_out();
  return *this;
}

// ---- scientific ----

Scientific::Scientific(int integer_digits, int decimals, int exponent_digits)
    : integers_(integer_digits), decimals_(decimals), exponent_digits_(exponent_digits) {
  class_ = PictureClass::Scientific;
  lay_out();
}

void Scientific::lay_out() {
  cells_.clear();
  integer_digits_ = static_cast<uint8_t>(integers_);
  decimal_places_ = static_cast<uint8_t>(decimals_);
  // The sign cell is always present and kHasLeadSign is not set: format_scientific finds the place
  // for the sign itself, just before the first mantissa digit, or before the point when there are
  // no integer digits.
  lead_cell_ = static_cast<uint8_t>(add(' ', CellKind::Sign));
  units_cell_ = -1;
  for (int left = integers_ - 1; left >= 0; --left) {
    const uint8_t kind_flags = left == 0 ? Picture::kUnitsDigit : zeros_blank_ ? Picture::kBlankLeadingZero : 0;
    const int cell = add(' ', CellKind::Digit, kind_flags);
    if (left == 0) units_cell_ = cell;
  }
  // Unlike in Numeric, the point is laid out even with no decimals, so scientific(1, 0, 2) has the
  // form -9.E+99.
  point_char_ = static_cast<uint8_t>(point_);
  point_cell_ = static_cast<uint8_t>(add(point_char_, CellKind::Point));
  for (int k = 0; k < decimals_; ++k) {
    const int cell = add(' ', CellKind::Digit);
    if (units_cell_ < 0) units_cell_ = cell;
  }
  // In this class lead_char_ holds a cell index, not a character. scientific(1, 2, 2) has sign 0,
  // digit 1, point 2, decimals 3 and 4, so it holds 5.
  lead_char_ = static_cast<uint8_t>(add('E', CellKind::ExponentMark));  // the exponent cell
  add('+', CellKind::ExponentSign);
  for (int k = 0; k < exponent_digits_; ++k) add(' ', CellKind::Digit);
}

Scientific& Scientific::leading_zeros_blank() {
  zeros_blank_ = true;
  lay_out();
  return *this;
}
Scientific& Scientific::point(char c) {
  point_ = c;
  lay_out();
  return *this;
}

// ---- date ----

namespace {
char default_separator(int format) {
  switch (format) {
    case 3: case 4: return ',';
    case 7: case 8: return '-';
    case 11: case 12: return 0;
    default: return '/';
  }
}
}  // namespace

Date::Date(int format) : format_(format), separator_(default_separator(format)) {
  class_ = PictureClass::Date;
  lay_out();
}

void Date::lay_out() {
  cells_.clear();
  const uint8_t s = static_cast<uint8_t>(separator_);
  // Only the first digit of a field can be flagged blank, and only when the caller asks for it.
  const auto digits = [this](int n, bool lead_blank) {
    for (int k = 0; k < n; ++k) add(' ', CellKind::Digit, k == 0 && lead_blank ? Picture::kBlankLeadingZero : 0);
  };
  const auto literal = [this](uint8_t c, int n = 1) {
    for (int k = 0; k < n; ++k) add(c, CellKind::Literal);
  };
  bool has_month_text = false;
  switch (format_) {
    case 1: case 5: digits(2, true); literal(s); digits(2, false); literal(s); digits(2, false); break;
    case 2: case 6: digits(2, true); literal(s); digits(2, false); literal(s); digits(4, false); break;
    case 3:  // MMM dd, yyyy
      // Three positions for the month abbreviation and one blank, 12 cells in all. format_date
      // writes the abbreviation over them from position 0.
      literal(' ', 4); digits(2, true); literal(s); literal(' '); digits(4, false);
      has_month_text = true;
      break;
    case 4:  // the month name's 13 positions, dd, separator, blank, yyyy
      literal(' ', 13); digits(2, true); literal(s); literal(' '); digits(4, false);
      has_month_text = true;
      break;
    case 7: case 8:  // dd-MMM-yy(yy)
      // The separators fall in cells 2 and 6, leaving cells 3 to 5 for the month; format_date
      // writes it from position 3, so the two must stay in step.
      digits(2, true); literal(s); literal(' ', 3); literal(s); digits(format_ == 7 ? 2 : 4, false);
      has_month_text = true;
      break;
    case 9: digits(2, false); literal(s); digits(2, false); literal(s); digits(2, false); break;
    case 10: digits(4, false); literal(s); digits(2, false); literal(s); digits(2, false); break;
    case 11: digits(6, false); break;
    case 12: digits(8, false); break;
    // An unknown format gets no cells, so its picture has width 0.
    default: break;
  }
  // Assigned afresh on each layout, which is why blank-when-zero needs a member of its own here. A
  // picture with month text is not editable.
  flags_ = static_cast<uint8_t>((blank_when_zero_ ? Picture::kBlankWhenZero : 0) |
                                (has_month_text ? 0 : Picture::kEditable));
  // A date has no digit counts to store, so these two bytes carry the format number and the
  // separator.
  integer_digits_ = static_cast<uint8_t>(format_);
  decimal_places_ = s;
  units_cell_ = -1;
}

Date& Date::separator(char c) {
  separator_ = c;
  lay_out();
  return *this;
}
Date& Date::blank_when_zero() {
  blank_when_zero_ = true;
  lay_out();
  return *this;
}

// ---- time ----

Time::Time(int format) : format_(format) {
  class_ = PictureClass::Time;
  lay_out();
}

void Time::lay_out() {
  cells_.clear();
  // Any format other than 2, 3 or 4 is laid out as hh:mm.
  const bool lead_blank = format_ != 2;
  add(' ', CellKind::Digit, lead_blank ? Picture::kBlankLeadingZero : 0);
  add(' ', CellKind::Digit);
  if (format_ != 2) add(':', CellKind::Literal);
  add(' ', CellKind::Digit);
  add(' ', CellKind::Digit);
  if (format_ == 3) {
    // This is cell 5, where format_time writes the text for morning or afternoon.
    add('A', CellKind::AmPm);
    add('M', CellKind::Literal);
  } else if (format_ == 4) {
    add(':', CellKind::Literal);
    add(' ', CellKind::Digit);
    add(' ', CellKind::Digit);
  }
  flags_ = blank_when_zero_ ? Picture::kBlankWhenZero : 0;
  integer_digits_ = static_cast<uint8_t>(format_);
  units_cell_ = -1;
}

Time& Time::blank_when_zero() {
  blank_when_zero_ = true;
  lay_out();
  return *this;
}

// ---- pattern ----

Pattern::Pattern(std::string_view layout) {
  class_ = PictureClass::Pattern;
  flags_ = Picture::kEditable;
  for (size_t i = 0; i < layout.size(); ++i) {
    const char c = layout[i];
    // "\d-dd" gives the literals d and - and two digit cells, width 4. A backslash at the very end
    // has nothing to escape and stands for itself.
    if (c == 'd') add(' ', CellKind::Digit);
    else if (c == 'b') add(' ', CellKind::Digit, Picture::kBlankLeadingZero);
    else if (c == '_') add(' ', CellKind::BlankDigit);
    else if (c == '\\' && i + 1 < layout.size()) add(static_cast<uint8_t>(layout[++i]), CellKind::Literal);
    else add(static_cast<uint8_t>(c), CellKind::Literal);
  }
}

Pattern& Pattern::blank_when_zero() {
  flags_ |= Picture::kBlankWhenZero;
  return *this;
}

// ---- string ----

Picture string(int width) {
  // A width of 0 or less becomes 1, and 300 becomes 255.
  width = std::clamp(width, 1, static_cast<int>(kMaxWidth));
  std::vector<uint8_t> rec(Picture::kCells + 2 * static_cast<size_t>(width), 0);
  rec[Picture::kWidth] = static_cast<uint8_t>(width);
  rec[Picture::kFlags] = static_cast<uint8_t>(PictureClass::String);
  for (int i = 0; i < width; ++i) {
    rec[Picture::kCells + 2 * static_cast<size_t>(i)] = ' ';
    rec[Picture::kCells + 2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(CellKind::Literal);
  }
  return Picture(std::move(rec));
}

}  // namespace vd::pic
