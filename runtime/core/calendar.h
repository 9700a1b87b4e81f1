// The calendar: day numbers and time values, both LONG.
// A day number counts days since 28 December 1800 (day 0); valid dates are 1 January 1801 (day 4)
// to 31 December 2099 (day 109211). A time value is hundredths of a second since midnight plus
// one: 1 is 00:00:00.00, 8640000 is 23:59:59.99, and 0 means no time.
#pragma once

#include <cstdint>
#include <optional>

namespace vd {

struct CalendarDate {
  int month = 0, day = 0, year = 0;  // four-digit year
};

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

inline constexpr int32_t kFirstDay = 4, kLastDay = 109211;
inline constexpr int32_t kFirstTime = 1, kLastTime = 8640000;

// A year below 100 means 1900 plus that year; otherwise only 1801..2099 are years. A leap year
// is divisible by 4 and is not 1900.
bool is_leap_year(int year);

// The day number of a date, or -1 when the month, day or year is out of range.
int32_t date_from(int month, int day, int year);
// The date of a day number; nothing for numbers outside 4..109211.
std::optional<CalendarDate> split_date(int32_t day_number);

// The time value of a time of day, or -1 when a part is out of range.
int32_t time_from(int hours, int minutes, int seconds, int hundredths);
// The parts of a time value; nothing for values outside 1..8640000.
std::optional<TimeOfDay> split_time(int32_t time_value);

// The day number of the system date, and the time value of the system time with its hundredths.
int32_t today();
int32_t clock();

}  // namespace vd
