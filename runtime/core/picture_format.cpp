// format: a value text shown through a picture, exactly width characters.
//
// Every class but the string class starts from the cells (digit positions blank, every other
// position its literal) and places its digits right to left into the digit positions; the
// classes differ in how they make the digit string and what they do around it.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/calendar.h"
#include "runtime/core/national.h"
#include "runtime/core/picture.h"
#include "runtime/core/picture_number.h"

namespace vd {

namespace {

using picture_detail::DecimalNumber;

bool starts_blank(CellKind k) { return k == CellKind::Digit || k == CellKind::BlankDigit; }

// The output before any value is placed.
std::string initial_output(const Picture& p) {
  std::string out(static_cast<size_t>(p.width()), ' ');
  for (int i = 0; i < p.width(); ++i)
    if (!starts_blank(p.cell_kind(i))) out[i] = static_cast<char>(p.cell_char(i));
  return out;
}

std::string stars(const Picture& p) { return std::string(static_cast<size_t>(p.width()), '*'); }
std::string blanks(const Picture& p) { return std::string(static_cast<size_t>(p.width()), ' '); }

// Indexes of the digit positions (kind 7) in [from, to).
std::vector<int> digit_positions(const Picture& p, int from, int to) {
  std::vector<int> cells;
  for (int i = std::max(from, 0); i < std::min(to, p.width()); ++i)
    if (p.is_digit_cell(i)) cells.push_back(i);
  return cells;
}

// Places digits right to left into the given positions; returns the leftmost position written,
// or -1 when nothing was written.
int place_digits(std::string& out, const std::vector<int>& cells, const std::string& digits) {
  int leftmost = -1;
  auto cell = cells.rbegin();
  for (auto d = digits.rbegin(); d != digits.rend() && cell != cells.rend(); ++d, ++cell) {
    out[*cell] = *d;
    leftmost = *cell;
  }
  return leftmost;
}

// Rounds a digit string to n digits, half up. Returns true when the carry ran out of the first
// digit (a "1" was put in front, so the string has n + 1 digits).
bool round_digits(std::string& digits, size_t n) {
  if (digits.size() <= n) {
    digits.append(n - digits.size(), '0');
    return false;
  }
  const bool up = digits[n] >= '5';
  digits.resize(n);
  if (!up) return false;
  for (size_t i = n; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

bool all_zero(const std::string& digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

std::string format_numeric(const std::string& text, const Picture& p) {
  DecimalNumber num;
  if (!picture_detail::read_number_text(text, num)) num = DecimalNumber{};
  if (num.is_zero() && p.blank_when_zero()) return blanks(p);

  // The digit string: the number's integer digits and the picture's decimal places.
  int integer_digits = std::max(num.point, 0);
  std::string digits = num.point < 0 ? std::string(static_cast<size_t>(-num.point), '0') + num.digits : num.digits;
  const size_t n = static_cast<size_t>(integer_digits + p.decimal_places());
  if (round_digits(digits, n)) ++integer_digits;
  bool negative = num.negative;
  if (digits.empty()) {
    // Below 1 in a picture without decimals: a positive zero, shown as its units digit.
    digits = "0";
    integer_digits = 1;
  }
  if (all_zero(digits)) {
    negative = false;  // a value that rounds to zero is shown without a sign
    if (p.blank_when_zero()) return blanks(p);
  }
  if (integer_digits > p.integer_digits()) return stars(p);

  std::string out = initial_output(p);
  int left = place_digits(out, digit_positions(p, 0, p.width()), digits);
  if (left < 0) left = p.width();

  const uint16_t nf = p.number_flags();
  const bool lead_sign = (nf & Picture::kHasLeadSign) != 0;
  const bool has_currency = (nf & Picture::kHasCurrency) != 0;
  const std::string currency = has_currency ? p.currency() : std::string();

  // A number below 1: the point is part of the number, with a "0" before it where there is room
  // for the leading sign and the currency in front.
  if (const int point = left - 1; point >= 0 && p.cell_kind(point) == CellKind::Point) {
    const int reserved = (lead_sign ? 1 : 0) + static_cast<int>(currency.size());
    if (point < reserved) return stars(p);
    left = point;
    if (point > reserved) out[--left] = '0';
  }

  if (nf & Picture::kHasFill) {
    const char fill = static_cast<char>(p.fill_char());
    for (int i = 0; i < p.width(); ++i) {
      const CellKind k = p.cell_kind(i);
      if (k == CellKind::Group) {
        out[i] = fill;
      } else if (starts_blank(k)) {
        if (out[i] != ' ') break;
        out[i] = fill;
      }
    }
  }

  const char sign = negative ? static_cast<char>(p.lead_sign_char()) : ' ';
  const auto in_range = [&](int i) { return i >= 0 && i < p.width(); };
  if (nf & Picture::kFloat) {
    const bool fixed = (nf & Picture::kFixed) != 0;
    int edge = left;  // the leftmost position the number occupies
    if (!fixed) {
      if (lead_sign && negative && --edge >= 0) out[edge] = sign;
      for (size_t j = currency.size(); j-- > 0;)
        if (--edge >= 0) out[edge] = currency[j];
    }
    for (int i = std::min(edge, p.width()) - 1; i >= 0; --i) {
      if (p.cell_kind(i) == CellKind::Point) {
        if (i > 0) out[--i] = '0';
      } else {
        out[i] = ' ';
      }
    }
    if (fixed) {
      if (lead_sign && in_range(p.lead_sign_cell())) out[p.lead_sign_cell()] = sign;
      for (size_t j = 0; j < currency.size() && in_range(static_cast<int>(j)); ++j) out[j] = currency[j];
    }
  } else if (lead_sign && in_range(p.lead_sign_cell())) {
    out[p.lead_sign_cell()] = sign;
  }
  if ((nf & Picture::kHasTrailSign) && in_range(p.trail_sign_cell()))
    out[p.trail_sign_cell()] = negative ? static_cast<char>(p.trail_sign_char()) : ' ';
  return out;
}

std::string format_scientific(const std::string& text, const Picture& p) {
  DecimalNumber num;
  if (!picture_detail::read_number_text(text, num)) return blanks(p);
  const int exponent_cell = p.exponent_cell();
  const size_t integer_digits = static_cast<size_t>(p.integer_digits());
  const size_t n = integer_digits + static_cast<size_t>(p.decimal_places());

  // The mantissa has exactly the picture's integer digits before its point.
  std::string mantissa = num.digits;
  long exponent = 0;
  bool negative = num.negative;
  if (num.is_zero()) {
    mantissa.assign(n, '0');
    negative = false;
  } else {
    exponent = num.point - static_cast<long>(integer_digits);
    if (round_digits(mantissa, n)) {
      mantissa.pop_back();
      ++exponent;
    }
  }

  std::string out = initial_output(p);
  const std::vector<int> mantissa_cells = digit_positions(p, 0, exponent_cell);
  place_digits(out, mantissa_cells, mantissa);

  // Leading zeros flagged blank, and separators before the first significant digit, go blank.
  for (int i = 0; i < exponent_cell && i < p.width(); ++i) {
    const CellKind k = p.cell_kind(i);
    if (k == CellKind::Group) {
      out[i] = ' ';
    } else if (k == CellKind::Digit) {
      if (out[i] != '0') break;
      if (p.cell_kind_byte(i) & Picture::kBlankLeadingZero) out[i] = ' ';
    }
  }
  int sign_cell = integer_digits > 0 && !mantissa_cells.empty() ? mantissa_cells.front() : -1;
  if (integer_digits == 0) {
    for (int i = 0; i < exponent_cell && i < p.width(); ++i)
      if (p.cell_kind(i) == CellKind::Point) sign_cell = i;
  }
  if (--sign_cell >= 0) out[sign_cell] = negative ? '-' : ' ';

  // The exponent: digits right-aligned at the end, zeros back to the exponent sign.
  const std::vector<int> exponent_cells = digit_positions(p, exponent_cell + 1, p.width());
  std::string exponent_digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exponent_digits.size() > exponent_cells.size()) return stars(p);
  exponent_digits.insert(0, exponent_cells.size() - exponent_digits.size(), '0');
  place_digits(out, exponent_cells, exponent_digits);
  for (int i = exponent_cell + 1; i < p.width(); ++i)
    if (p.cell_kind(i) == CellKind::ExponentSign) out[i] = exponent < 0 ? '-' : '+';
  return out;
}

std::string two_digits(int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); }
std::string four_digits(int v) { return two_digits(v / 100) + two_digits(v % 100); }

// Writes text over the output from position at, as far as the width allows.
void write_over(std::string& out, size_t at, const std::string& text) {
  for (size_t j = 0; j < text.size() && at + j < out.size(); ++j) out[at + j] = text[j];
}

// The text from position at, its leading blanks removed and blanks added at its end.
void left_justify_from(std::string& out, size_t at) {
  if (at >= out.size()) return;
  const size_t first = out.find_first_not_of(' ', at);
  if (first == std::string::npos || first == at) return;
  std::string rest = out.substr(first);
  rest.resize(out.size() - at, ' ');
  out.replace(at, std::string::npos, rest);
}

// The first count positions with their trailing blanks moved in front.
void right_justify_first(std::string& out, size_t count) {
  count = std::min(count, out.size());
  const size_t last = out.find_last_not_of(' ', count - 1);
  if (count == 0 || last == std::string::npos) return;
  const std::string text = out.substr(0, last + 1);
  out.replace(0, count, std::string(count - text.size(), ' ') + text);
}

std::string format_date(const std::string& text, const Picture& p) {
  const int32_t value = picture_detail::read_whole_number(text);
  if (value == 0 && p.blank_when_zero()) return blanks(p);
  std::string out = initial_output(p);
  const std::optional<CalendarDate> date = split_date(value);
  if (!date) return out;
  const NationalBlock& nb = national_block();
  const int yy = date->year % 100;
  std::string digits;
  switch (p.format_number()) {
    case 1: digits = std::to_string(date->month) + two_digits(date->day) + two_digits(yy); break;
    case 2: digits = std::to_string(date->month) + two_digits(date->day) + four_digits(date->year); break;
    case 3:
      digits = std::to_string(date->day) + four_digits(date->year);
      write_over(out, 0, nb.month_abbreviation(date->month));
      break;
    case 4:
      digits = std::to_string(date->day) + four_digits(date->year);
      write_over(out, 0, nb.month_name(date->month));
      break;
    case 5: digits = std::to_string(date->day) + two_digits(date->month) + two_digits(yy); break;
    case 6: digits = std::to_string(date->day) + two_digits(date->month) + four_digits(date->year); break;
    case 7:
      digits = std::to_string(date->day) + two_digits(yy);
      write_over(out, 3, nb.month_abbreviation(date->month));
      break;
    case 8:
      digits = std::to_string(date->day) + four_digits(date->year);
      write_over(out, 3, nb.month_abbreviation(date->month));
      break;
    case 9:
    case 11: digits = two_digits(yy) + two_digits(date->month) + two_digits(date->day); break;
    case 10:
    case 12: digits = four_digits(date->year) + two_digits(date->month) + two_digits(date->day); break;
    default: return out;
  }
  place_digits(out, digit_positions(p, 0, p.width()), digits);
  if (p.format_number() == 4) {
    // Month name, one blank, the day without its leading blank, the separator and the year.
    right_justify_first(out, 12);
    if (p.separator() == ' ') left_justify_from(out, 16);
    left_justify_from(out, 13);
    left_justify_from(out, 0);
  }
  return out;
}

std::string format_time(const std::string& text, const Picture& p) {
  const int32_t value = picture_detail::read_whole_number(text);
  if (value == 0 && p.blank_when_zero()) return blanks(p);
  std::string out = initial_output(p);
  const std::optional<TimeOfDay> t = split_time(value);
  if (!t) return out;
  int hours = t->hours;
  std::string digits;
  switch (p.format_number()) {
    case 1:
    case 2:
      if (hours == 0 && t->minutes == 0) hours = 24;
      digits = std::to_string(hours * 100 + t->minutes);
      break;
    case 3:
      write_over(out, 5, national_block().am_pm(hours >= 12));
      hours %= 12;
      if (hours == 0) hours = 12;
      digits = std::to_string(hours * 100 + t->minutes);
      break;
    case 4:
      if (hours == 0 && t->minutes == 0 && t->seconds == 0) hours = 24;
      digits = std::to_string(hours * 10000 + t->minutes * 100 + t->seconds);
      break;
    default: return out;
  }
  place_digits(out, digit_positions(p, 0, p.width()), digits);
  // Zero fill up to the first digit placed (format 2 from its first position, the others from
  // the second, so the first hour digit stays blank).
  for (int i = p.format_number() == 2 ? 0 : 1; i < p.width(); ++i) {
    const CellKind k = p.cell_kind(i);
    if (k == CellKind::Group) {
      out[i] = '0';
    } else if (starts_blank(k)) {
      if (out[i] != ' ') break;
      out[i] = '0';
    }
  }
  return out;
}

// The integer digits of a pattern value: every digit in order, leading zeros dropped, nothing
// from the point on; an exponent moves the point first.
std::string pattern_digits(const std::string& text) {
  std::string mantissa = text;
  long exponent = 0;
  if (const size_t e = text.find_first_of("Ee"); e != std::string::npos) {
    mantissa = text.substr(0, e);
    const std::string_view rest = std::string_view(text).substr(e + 1);
    const bool negative = !rest.empty() && rest.front() == '-';
    for (char c : rest)
      if (c >= '0' && c <= '9' && exponent < 1000) exponent = exponent * 10 + (c - '0');
    if (negative) return std::string();
  }
  std::string digits;
  int integer_count = -1;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    else if (c == '.' && integer_count < 0) integer_count = static_cast<int>(digits.size());
  }
  if (integer_count < 0) integer_count = static_cast<int>(digits.size());
  const size_t keep = static_cast<size_t>(integer_count + exponent);
  if (digits.size() > keep) digits.resize(keep);
  else digits.append(keep - digits.size(), '0');
  const size_t lead = digits.find_first_not_of('0');
  return lead == std::string::npos ? std::string() : digits.substr(lead);
}

std::string format_pattern(const std::string& text, const Picture& p) {
  const std::string digits = pattern_digits(text);
  if (static_cast<int>(digits.size()) > p.digit_count()) return stars(p);
  if (digits.empty() && p.blank_when_zero()) return blanks(p);
  std::string out = initial_output(p);
  place_digits(out, digit_positions(p, 0, p.width()), digits);
  // Each run of digit positions shows its leading zeros, or blanks where the cell says so.
  bool significant = false;
  for (int i = 0; i < p.width(); ++i) {
    if (!starts_blank(p.cell_kind(i))) {
      significant = false;
      continue;
    }
    if (out[i] != ' ' && out[i] != '0') significant = true;
    if (!significant) out[i] = (p.cell_kind_byte(i) & Picture::kBlankLeadingZero) ? ' ' : '0';
  }
  return out;
}

}  // namespace

std::string format(std::string_view value_text, const Picture& picture) {
  const size_t width = static_cast<size_t>(picture.width());
  switch (picture.picture_class()) {
    case PictureClass::Numeric: return format_numeric(picture_detail::tidy_value_text(value_text), picture);
    case PictureClass::Scientific: return format_scientific(picture_detail::tidy_value_text(value_text), picture);
    case PictureClass::Date: return format_date(picture_detail::tidy_value_text(value_text), picture);
    case PictureClass::Time: return format_time(picture_detail::tidy_value_text(value_text), picture);
    case PictureClass::Pattern: return format_pattern(picture_detail::tidy_value_text(value_text), picture);
    case PictureClass::String:
    default: {
      std::string out(value_text.substr(0, width));
      out.resize(width, ' ');
      return out;
    }
  }
}

}  // namespace vd
