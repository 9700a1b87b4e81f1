// The pictures the application shows its values through. Each is built once, before any screen
// or report structure that refers to it (inline variables are initialised ahead of the
// variables defined after this header in any source that includes it).
#pragma once

#include "runtime/core/picture.h"
#include "runtime/core/picture_builder.h"

namespace vd::app {

// A dBASE numeric field of width 20 with 10 decimals: the sign floats up to the digits, leading
// zeros are blank down to the units digit. 1959 -> "     1959.0000000000".
inline const Picture PIC_DBASE_NUMBER =
    pic::numeric("8.10").leading_sign('-').leading_zeros_blank().fill(' ').floating();

// The card table's total collection value: $9,999,999.99 in 13 positions, blank when zero.
inline const Picture PIC_TOTAL_VALUE = pic::numeric("$7,.2").blank_when_zero().floating();

// The card table's count of cards: twelve digits grouped in threes in 15 positions, blank when
// zero. Floating, so the separators left of the number show as blanks.
inline const Picture PIC_CARD_COUNT = pic::numeric("12,").blank_when_zero().floating();

// A card's price or value: $99,999.99 in 10 positions, blank when zero.
inline const Picture PIC_CURRENCY10 = pic::numeric("$5,.2").blank_when_zero().floating();

// A listing's page number: three digits, leading zeros blank.
inline const Picture PIC_PAGE_NUMBER = pic::numeric("3").leading_zeros_blank();

// A card's year: four digits, leading zeros shown.
inline const Picture PIC_YEAR = pic::pattern("dddd");

// A listing's report date: "October 5, 1959" in 21 positions.
inline const Picture PIC_REPORT_DATE = pic::date(4);

// The status line: mm/dd/yy with the month's leading zero blank, hh:mm and AM or PM with the
// hour's leading zero blank, and the free memory as six digits with a comma after the third.
inline const Picture PIC_STATUS_DATE = pic::date(1);
inline const Picture PIC_STATUS_TIME = pic::time(3);
inline const Picture PIC_STATUS_MEMORY = pic::pattern("ddd,ddd");

}  // namespace vd::app
