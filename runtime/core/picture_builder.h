// The notation that builds picture records. Each builder lays out the cells of one class and
// fills the record's head from them; a builder converts to the Picture it describes.
//
//   pic::numeric("$5,.2").blank_when_zero().floating()   $ and 99,999.99, width 10
//   pic::numeric("8.10").leading_sign().floating()       sign, 8 integer digits, 10 decimals
//   pic::scientific(1, 2, 2)                              -9.99E+99, width 9
//   pic::date(1)                                          mm/dd/yy;  pic::date(4): October 5, 1959
//   pic::time(3)                                          hh:mmAM
//   pic::pattern("ddd,ddd")                               six digits, zeros shown
//   pic::string(35)
//
// Numeric shape: an optional currency text (up to 7 characters, no digit and no "."), the count
// of integer digits, an optional grouping character (any non-digit other than ".") that
// separates the integer digits in threes, and "." with the count of decimal places. The cells run:
// currency, leading sign, integer digits and separators, point, decimals, trailing sign.
//
// Pattern layout: "d" a digit position that shows its leading zeros, "b" a digit position that
// shows a blank for a leading zero, "_" a position that starts blank but never takes a digit,
// "\" makes the next character a literal; every other character is a literal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/picture.h"

namespace vd::pic {

// The common part of every builder: the cells and the head fields that are not derived.
class Layout {
 public:
  Picture build() const;
  operator Picture() const { return build(); }  // NOLINT: a builder stands for its picture

 protected:
  struct Cell {
    uint8_t ch = ' ';
    uint8_t kind = 2;
  };
  int add(uint8_t ch, CellKind kind, uint8_t kind_flags = 0);  // returns the cell's index

  PictureClass class_ = PictureClass::String;
  uint8_t flags_ = 0;  // blank when zero, editable
  std::vector<Cell> cells_;
  int units_cell_ = -1;  // -1: the last cell
  uint8_t integer_digits_ = 0, decimal_places_ = 0, point_cell_ = 0, point_char_ = 0;
  uint8_t lead_char_ = 0, lead_cell_ = 0, trail_char_ = 0, trail_cell_ = 0, fill_char_ = 0;
  std::string currency_;
  uint16_t number_flags_ = 0;
};

class Numeric : public Layout {
 public:
  explicit Numeric(std::string_view shape);
  Numeric& blank_when_zero();
  Numeric& floating();                       // sign and currency float up to the digits
  Numeric& fixed();                          // floating, but sign and currency keep their places
  Numeric& leading_sign(char sign = '-');    // a sign cell in front
  Numeric& trailing_sign(char sign = '-');   // a sign cell at the end
  Numeric& parentheses();                    // "(" in front and ")" at the end when negative
  Numeric& fill(char c);                     // leading positions without digits show c
  Numeric& leading_zeros_blank();            // integer digits but the units digit flagged blank
  Numeric& point(char c);                    // the decimal point character (default ".")
  Numeric& not_editable();

 private:
  void lay_out();
  std::string shape_currency_;
  int integers_ = 0, decimals_ = 0;
  char group_ = 0, point_ = '.', lead_ = 0, trail_ = 0;
  bool zeros_blank_ = false, editable_ = true;
};

class Scientific : public Layout {
 public:
  // A sign cell, the mantissa's integer digits, the point and decimals, "E", the exponent sign
  // and the exponent digits.
  Scientific(int integer_digits, int decimals, int exponent_digits);
  Scientific& leading_zeros_blank();
  Scientific& point(char c);

 private:
  void lay_out();
  int integers_, decimals_, exponent_digits_;
  char point_ = '.';
  bool zeros_blank_ = false;
};

class Date : public Layout {
 public:
  // Formats 1..12:  1 mm/dd/yy   2 mm/dd/yyyy   3 MMM dd, yyyy   4 month name (13), dd, yyyy
  // 5 dd/mm/yy   6 dd/mm/yyyy   7 dd-MMM-yy   8 dd-MMM-yyyy   9 yy/mm/dd   10 yyyy/mm/dd
  // 11 yymmdd   12 yyyymmdd. The leading field's first digit is flagged blank (formats 1..8).
  explicit Date(int format);
  Date& separator(char c);
  Date& blank_when_zero();

 private:
  void lay_out();
  int format_;
  char separator_;
  bool blank_when_zero_ = false;
};

class Time : public Layout {
 public:
  // Formats 1..4:  1 hh:mm   2 hhmm   3 hh:mmAM   4 hh:mm:ss. The first hour digit is flagged
  // blank except in format 2.
  explicit Time(int format);
  Time& blank_when_zero();

 private:
  void lay_out();
  int format_;
  bool blank_when_zero_ = false;
};

class Pattern : public Layout {
 public:
  explicit Pattern(std::string_view layout);
  Pattern& blank_when_zero();
};

inline Numeric numeric(std::string_view shape) { return Numeric(shape); }
inline Scientific scientific(int integer_digits, int decimals, int exponent_digits) {
  return Scientific(integer_digits, decimals, exponent_digits);
}
inline Date date(int format) { return Date(format); }
inline Time time(int format) { return Time(format); }
inline Pattern pattern(std::string_view layout) { return Pattern(layout); }
Picture string(int width);

}  // namespace vd::pic
