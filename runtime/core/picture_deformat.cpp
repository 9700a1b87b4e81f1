// deformat: a shown text read back through its picture into plain text that the conversions
// then read: a number such as -1234.5, a day number or a time value in decimal. Deformatting
// never fails; what cannot be read gives "0".
#include <cctype>
#include <string>

#include "runtime/core/calendar.h"
#include "runtime/core/national.h"
#include "runtime/core/picture.h"

namespace vd {

namespace {

constexpr size_t kMaxDeformatText = 300;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Trailing zeros after the point, and then a bare point, are dropped.
void drop_trailing_zeros(std::string& mantissa) {
  // Without a point the zeros belong to the number: "1200" stays, while "12.50" becomes "12.5" and
  // "3.00" becomes "3".
  if (mantissa.find('.') == std::string::npos) return;
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
}

// The picture's cell at each position decides what the character there means. Through
// numeric("5,.2"), " 1,234.50" loses its blank, separator and last zero and gives "1234.5".
std::string deformat_number(std::string_view text, const Picture& p) {
  text = text.substr(0, std::min<size_t>(static_cast<size_t>(p.width()), kMaxDeformatText));
  std::string mantissa, exponent;
  bool negative = false, digit_seen = false, in_exponent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int cell = static_cast<int>(i);
    switch (p.cell_kind(cell)) {
      case CellKind::Group:
      case CellKind::MinusLiteral:
      case CellKind::Sign:
        // A floating sign can land on a separator cell: numeric("5,.2").leading_sign().floating()
        // shows -123.45 with the minus in the group's place. A closing parenthesis needs no test,
        // as the opening one already marks the number negative.
        if (c == '-' || c == '(') negative = true;
        break;
      case CellKind::Digit: {
        // Blanks count as zeros, and a floating sign may stand in a digit cell too. Other
        // characters, such as a floating currency, are dropped.
        const char d = c == ' ' ? '0' : c;
        if (d == '-' || d == '(') {
          negative = true;
        } else if (is_digit(d)) {
          if (in_exponent) {
            // Exponent digits keep their leading zeros; only the mantissa drops them.
            exponent.push_back(d);
          } else if (d != '0' || digit_seen) {
            mantissa.push_back(d);
            digit_seen = true;
          }
        }
        break;
      }
      case CellKind::Point:
        if (in_exponent) break;
        // The cell alone produces the point, whatever character the picture shows for it. Setting
        // digit_seen afterwards keeps the zeros that follow, so .05 gives "0.05".
        if (!digit_seen) mantissa.push_back('0');
        mantissa.push_back('.');
        digit_seen = true;
        break;
      case CellKind::ExponentMark:
        in_exponent = true;
        exponent.push_back('E');
        break;
      case CellKind::ExponentSign:
        if (in_exponent) exponent.push_back(c);
        break;
      default:
        break;  // literals, currency and the rest carry nothing of the number
    }
  }
  // Must come before the zero test: "0.00" shrinks to "0" here and is then returned without sign
  // or exponent.
  drop_trailing_zeros(mantissa);
  if (mantissa.empty() || mantissa == "0") return "0";
  return (negative ? "-" : "") + mantissa + exponent;
}

// Reads the parts of a date or time from the text in order.
class PartReader {
 public:
  explicit PartReader(std::string_view text) : text_(text) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // The next whole number, after any non-digits; 0 when there is none.
  int number() {
    while (pos_ < text_.size() && !is_digit(text_[pos_])) ++pos_;
    // Digits beyond the limit are consumed but not added, so the value has at most nine digits and
    // fits an int. An eight-digit yyyymmdd is read in full.
    long v = 0;
    for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_)
      if (v < 100000000) v = v * 10 + (text_[pos_] - '0');
    return static_cast<int>(v);
  }

  // The next month text (abbreviations or full names), compared without regard to case; the
  // first month that matches wins. 0 when none matches.
  int month(bool full_names) {
    const NationalBlock& nb = national_block();
    while (pos_ < text_.size() && !starts_word(static_cast<uint8_t>(text_[pos_]))) ++pos_;
    for (int m = 1; m <= 12; ++m) {
      const std::string name = full_names ? nb.month_name(m) : nb.month_abbreviation(m);
      // An empty name would match anywhere, so it is passed over.
      if (name.empty() || text_.size() - pos_ < name.size()) continue;
      bool same = true;
      for (size_t j = 0; j < name.size() && same; ++j)
        same = nb.to_upper(static_cast<uint8_t>(text_[pos_ + j])) == nb.to_upper(static_cast<uint8_t>(name[j]));
      if (same) {
        pos_ += name.size();
        return m;
      }
    }
    // The position stays at the unmatched word; a following number() skips over it to the next
    // digits.
    return 0;
  }

  // The next character that is a letter, or 0.
  char letter() {
    for (; pos_ < text_.size(); ++pos_)
      if (national_block().is_letter(static_cast<uint8_t>(text_[pos_]))) return text_[pos_++];
    return 0;
  }

 private:
  // A month text may begin with any letter of the national block or any character above 127.
  static bool starts_word(uint8_t c) { return c >= 128 || national_block().is_letter(c); }

  std::string_view text_;
  size_t pos_ = 0;
};

// Parts are found by their order, not by cell, so "3/5/59" reads the same as "03/05/59".
std::string deformat_date(std::string_view text, const Picture& p) {
  PartReader in(text);
  int month = 0, day = 0, year = 0;
  switch (p.format_number()) {
    case 1: case 2: month = in.number(); day = in.number(); year = in.number(); break;
    case 3: month = in.month(false); day = in.number(); year = in.number(); break;
    case 4: month = in.month(true); day = in.number(); year = in.number(); break;
    case 5: case 6: day = in.number(); month = in.number(); year = in.number(); break;
    case 7: case 8: day = in.number(); month = in.month(false); year = in.number(); break;
    case 9: case 10: year = in.number(); month = in.number(); day = in.number(); break;
    case 11: case 12: {
      // The year is whatever stands above the last four digits, so six and eight digits work
      // alike: 591004 gives year 59, month 10, day 4.
      const int n = in.number();
      year = n / 10000;
      month = n % 10000 / 100;
      day = n % 100;
      break;
    }
    default: return "0";
  }
  const int32_t d = date_from(month, day, year);
  return d < 0 ? "0" : std::to_string(d);
}

std::string deformat_time(std::string_view text, const Picture& p) {
  PartReader in(text);
  int hours = 0, minutes = 0, seconds = 0;
  switch (p.format_number()) {
    case 1: hours = in.number(); minutes = in.number(); break;
    case 2: {
      // Read as one number, so "930" and "0930" both give 9 and 30.
      const int n = in.number();
      hours = n / 100;
      minutes = n % 100;
      break;
    }
    case 3:
      hours = in.number();
      minutes = in.number();
      // Only 'P' means afternoon; no letter at all counts as morning. 1:05 with P gives hour 13,
      // while 12:30 with P stays 12.
      if (in.letter() == 'P') {
        if (hours != 12) hours += 12;
      } else if (hours == 12) {
        // Using 24 instead of 0 lets midnight pass the all-zero test below.
        hours = 24;  // 12 in the morning is midnight
      }
      break;
    case 4: hours = in.number(); minutes = in.number(); seconds = in.number(); break;
    default: return "0";
  }
  if (hours == 0 && minutes == 0 && seconds == 0) return "0";  // 00:00 is no time; 24:00 is midnight
  // Has to follow the zero test, or midnight would be taken for no time. 12:30 in the morning
  // arrives as 24:30 and becomes 0:30.
  if (hours == 24) hours = 0;
  const int32_t t = time_from(hours, minutes, seconds, 0);
  return t < 0 ? "0" : std::to_string(t);
}

// Keeps the digit cells only, with any non-digit there read as 0. Leading zeros go where the cell
// is flagged blank: "00-05" gives "5" through "bb-bb" but "0005" through "dd-dd".
std::string deformat_pattern(std::string_view text, const Picture& p) {
  text = text.substr(0, std::min<size_t>(static_cast<size_t>(p.width()), kMaxDeformatText));
  std::string out;
  // Runs on across literals, whereas format_pattern starts afresh at each run of digit positions.
  bool leading = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const int cell = static_cast<int>(i);
    if (!p.is_digit_cell(cell)) continue;
    const char d = is_digit(text[i]) ? text[i] : '0';
    if (d != '0') leading = false;
    out.push_back(leading && (p.cell_kind_byte(cell) & Picture::kBlankLeadingZero) ? ' ' : d);
  }
  const size_t first = out.find_first_not_of(' ');
  // Nothing but blanks remains when the flagged cells all held zeros, or when the picture has no
  // digit cell.
  if (first == std::string::npos) return "0";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string deformat(std::string_view text, const Picture& picture) {
  switch (picture.picture_class()) {
    case PictureClass::Numeric:
    case PictureClass::Scientific: return deformat_number(text, picture);
    case PictureClass::Date: return deformat_date(text, picture);
    case PictureClass::Time: return deformat_time(text, picture);
    case PictureClass::Pattern: return deformat_pattern(text, picture);
    // String text comes back whole, neither cut to the width nor trimmed.
    case PictureClass::String:
    default: return std::string(text);
  }
}

// Without a picture the characters themselves decide. "-1,234.50" gives "-1234.50": the separator
// is skipped, and trailing zeros stay, unlike in deformat_number.
std::string deformat(std::string_view text) {
  std::string mantissa, exponent;
  bool negative = false, digit_seen = false, point_seen = false, significant = false, in_exponent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digit_seen = true;
      if (in_exponent) {
        exponent.push_back(c);
      } else if (c != '0' || significant || point_seen) {
        mantissa.push_back(c);
        significant = true;
      }
    } else if (c == '-') {
      // A minus belongs to the exponent only directly after the E, and to the number only before
      // its first digit; elsewhere it is ignored.
      if (in_exponent && exponent == "E") exponent.push_back('-');
      else if (!digit_seen && !in_exponent) negative = true;
    } else if (c == '.' && !point_seen && !in_exponent) {
      point_seen = true;
      if (!significant) mantissa.push_back('0');
      mantissa.push_back('.');
      significant = true;
    } else if ((c == 'E' || c == 'e') && digit_seen && !in_exponent) {
      // An E before any digit is plain text, so "EUR 5" gives "5".
      in_exponent = true;
      exponent.push_back('E');
    }
  }
  if (!digit_seen) return "0";
  // Text such as "000" has digits but none was kept.
  if (mantissa.empty()) mantissa.push_back('0');
  // Zero carries no sign: "-0.00" gives "0.00".
  if (mantissa.find_first_not_of("0.") == std::string::npos) negative = false;
  std::string result(negative ? 1 : 0, '-');
  result += mantissa;
  result += exponent;
  return result;
}

}  // namespace vd
