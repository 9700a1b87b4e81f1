#include "platform/clock.h"

#include <ctime>
#include <optional>

namespace vd::platform {

namespace {
std::optional<LocalTime> fixed_time;
}

void set_fixed_time(const LocalTime* t) {
  if (t) fixed_time = *t;
  else fixed_time.reset();
}

LocalTime local_time() {
  if (fixed_time) return *fixed_time;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

uint32_t ticks_since_midnight() {
  const LocalTime t = local_time();
  const uint64_t centis = ((t.hour * 60ull + t.minute) * 60ull + t.second) * 100ull + t.hundredths;
  // 1573040 ticks make a day (0x1800B0); 65536 ticks are 3600 seconds.
  return static_cast<uint32_t>(centis * 65536ull / 360000ull) % 0x1800B0u;
}

}  // namespace vd::platform
