/*
 * Turns dates and times of day into single numbers and back. split_date undoes date_from and
 * split_time undoes time_from; values out of range give -1 one way and no value the other. today
 * and clock pass the local time through the same two encoders.
 */
#include "runtime/core/calendar.h"

#include "platform/clock.h"

namespace vd {

namespace {

constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int32_t kDay1901 = 36528;  // 1 January 1901: from here the count skips 1900's missing 29 February

int month_length(int month, int year) {
  return month == 2 && is_leap_year(year) ? 29 : kMonthLength[month - 1];
}

}  // namespace

// Holds only for 1801 to 2099, where 1900 is the one century year that is not a leap year.
bool is_leap_year(int year) { return year % 4 == 0 && year != 1900; }

int32_t date_from(int month, int day, int year) {
  if (year >= 0 && year < 100) year += 1900;
  if (year < 1801 || year > 2099) return -1;
  if (month < 1 || month > 12) return -1;
  if (day < 1 || day > month_length(month, year)) return -1;
  // For 15 March 2024 the full years give 81450, the months before 59 and the day 15; then 2 and
  // the leap day's 1 make 81527.
  int32_t n = (year - 1801) * 1461 / 4 + kDaysBefore[month - 1] + day;
  n += year <= 1900 ? 3 : 2;
  if (month > 2 && is_leap_year(year)) n += 1;
  return n;
}

std::optional<CalendarDate> split_date(int32_t day_number) {
  if (day_number < kFirstDay || day_number > kLastDay) return std::nullopt;
  int32_t n = day_number - (day_number < kDay1901 ? 4 : 3);
  CalendarDate d;
  d.year = 1801 + 4 * (n / 1461);
  const int32_t r = n % 1461;
  int day_of_year;  // counted from 0
  // Cycles of 1461 days start in 1801, so the fourth year is the leap year; dividing its last day
  // by 365 would give a fifth.
  if (r == 1460) {
    d.year += 3;
    day_of_year = 365;
  } else {
    d.year += r / 365;
    day_of_year = r % 365;
  }
  int month = 1;
  while (month < 12 && day_of_year >= month_length(month, d.year)) day_of_year -= month_length(month++, d.year);
  d.month = month;
  d.day = day_of_year + 1;
  return d;
}

int32_t time_from(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return -1;
  if (hundredths < 0 || hundredths > 99) return -1;
  // Midnight is 1, so 0 is never a time of day; 10:30 gives 3780001.
  return hours * 360000 + minutes * 6000 + seconds * 100 + hundredths + 1;
}

std::optional<TimeOfDay> split_time(int32_t time_value) {
  if (time_value < kFirstTime || time_value > kLastTime) return std::nullopt;
  const int32_t v = time_value - 1;
  TimeOfDay t;
  t.hours = v / 360000;
  t.minutes = v % 360000 / 6000;
  t.seconds = v % 6000 / 100;
  t.hundredths = v % 100;
  return t;
}

int32_t today() {
  const platform::LocalTime now = platform::local_time();
  return date_from(now.month, now.day, now.year);
}

int32_t clock() {
  const platform::LocalTime now = platform::local_time();
  return time_from(now.hour, now.minute, now.second, now.hundredths);
}

}  // namespace vd
