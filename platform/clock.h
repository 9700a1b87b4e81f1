// The clock: local date and time, and the PC tick counter (18.2 ticks a second since midnight).
#pragma once

#include <cstdint>

namespace vd::platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // four-digit year, 1..12, 1..31
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The system date and time now. Tests can fix it with set_fixed_time.
LocalTime local_time();

// Ticks since midnight at about 18.2 a second, 1573040 to a day, wrapping at midnight.
uint32_t ticks_since_midnight();

// Fixes local_time() (and the ticks derived from it) to the given moment; nullptr goes back to the
// real clock. Used by tests of anything that stamps or shows the time.
void set_fixed_time(const LocalTime* t);

}  // namespace vd::platform
