/*
 * Checks the conversions between dates or times and their numbers. Dates count days, with January
 * 1, 1801 as 4 and December 31, 2099 as 109211; times count hundredths of a second from 1 at
 * midnight. The from functions answer -1 for impossible input, and the split functions give an
 * empty result for a number out of range. Fixed numbers pin the scale, and a walk over the whole
 * calendar proves the two directions agree.
 */
#include "runtime/core/calendar.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/clock.h"

namespace vd {
namespace {

TEST(Calendar, LeapYears) {
  for (auto [year, leap] : {std::pair{1804, true}, {1800 + 96, true}, {1900, false}, {1901, false}, {1904, true},
                            {2000, true}, {2096, true}, {2099, false}})
    EXPECT_EQ(is_leap_year(year), leap) << year;
}

TEST(Calendar, DateFrom) {
  // January 1, 1901 is 4 + 100 * 365 + 24 leap days = 36528; 1900 has no leap day, so March 1
  // follows February 28 directly.
  for (auto [m, d, y, n] : std::initializer_list<std::tuple<int, int, int, int32_t>>{
           {1, 1, 1801, 4}, {1, 1, 1901, 36528}, {12, 31, 1900, 36527}, {12, 31, 2099, 109211},
           {3, 1, 1900, 36222}, {2, 28, 1900, 36221}, {3, 1, 1804, 1159}, {2, 29, 1804, 1158},
           {2, 29, 1900, -1}, {2, 30, 2000, -1}, {13, 1, 1950, -1}, {0, 1, 1950, -1}, {4, 31, 1950, -1},
           {4, 0, 1950, -1}, {1, 1, 1800, -1}, {1, 1, 2100, -1}, {1, 1, -5, -1}})
    EXPECT_EQ(date_from(m, d, y), n) << m << "/" << d << "/" << y;
  EXPECT_GT(date_from(2, 29, 2000), 0);
  EXPECT_EQ(date_from(2, 29, 2000) + 1, date_from(3, 1, 2000));
  EXPECT_EQ(date_from(6, 15, 50), date_from(6, 15, 1950));  // a year below 100 is 19yy
  EXPECT_EQ(date_from(2, 29, 0), -1);                         // 1900
}

TEST(Calendar, SplitDateWalksEveryDay) {
  EXPECT_FALSE(split_date(3));
  EXPECT_FALSE(split_date(109212));
  EXPECT_FALSE(split_date(-1));
  int32_t expected = kFirstDay;
  for (int y = 1801; y <= 2099; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= 31; ++d) {
        const int32_t n = date_from(m, d, y);
        // Days such as February 30 are skipped without counting. A real day wrongly refused would
        // still show, because the next one would be ahead of expected.
        if (n < 0) continue;
        ASSERT_EQ(n, expected) << m << "/" << d << "/" << y;
        const auto split = split_date(n);
        ASSERT_TRUE(split) << n;
        ASSERT_EQ(std::tie(split->month, split->day, split->year), std::tie(m, d, y)) << n;
        ++expected;
      }
  EXPECT_EQ(expected, kLastDay + 1);
}

TEST(Calendar, Times) {
  EXPECT_EQ(time_from(0, 0, 0, 0), 1);
  EXPECT_EQ(time_from(23, 59, 59, 99), 8640000);
  // Noon is 12 * 360000 hundredths, plus 1 because midnight is 1 and not 0.
  EXPECT_EQ(time_from(12, 0, 0, 0), 4320001);
  for (auto [h, m, s, c] : {std::tuple{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}, {-1, 0, 0, 0}})
    EXPECT_EQ(time_from(h, m, s, c), -1) << h << ":" << m << ":" << s << "." << c;
  EXPECT_FALSE(split_time(0));
  EXPECT_FALSE(split_time(8640001));
  const auto t = split_time(time_from(13, 5, 9, 42));
  ASSERT_TRUE(t);
  EXPECT_EQ(std::tie(t->hours, t->minutes, t->seconds, t->hundredths), std::make_tuple(13, 5, 9, 42));
  const auto last = split_time(8640000);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::tie(last->hours, last->minutes, last->seconds, last->hundredths), std::make_tuple(23, 59, 59, 99));
}

TEST(Calendar, TodayAndClockReadTheSystemTime) {
  platform::LocalTime fixed;
  fixed.year = 1959;
  fixed.month = 10;
  fixed.day = 5;
  fixed.hour = 13;
  fixed.minute = 5;
  fixed.second = 9;
  fixed.hundredths = 42;
  platform::set_fixed_time(&fixed);
  EXPECT_EQ(today(), date_from(10, 5, 1959));
  EXPECT_EQ(clock(), time_from(13, 5, 9, 42));
  // Gives the system clock back; otherwise later tests would still read 1959. The real time is not
  // known here, so the checks below are lower bounds.
  platform::set_fixed_time(nullptr);
  EXPECT_GE(today(), date_from(1, 1, 2024));
  EXPECT_GE(clock(), kFirstTime);
}

}  // namespace
}  // namespace vd
