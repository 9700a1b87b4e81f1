#include "platform/clock.h"

#include <ctime>
#include <optional>
#include <utility>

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

// The tick count runs on the monotonic clock from the local time of day seen at its first use, so
// a change of the system time never makes it jump back; it wraps at midnight like the BIOS count.
uint32_t ticks_since_midnight() {
  constexpr uint64_t kDayMs = 86400000, kTicksPerDay = 1573040;  // 0x1800B0 ticks a day
  if (fixed_time) {
    const LocalTime t = *fixed_time;
    const uint64_t ms = ((t.hour * 60ull + t.minute) * 60ull + t.second) * 1000ull + t.hundredths * 10ull;
    return static_cast<uint32_t>(ms % kDayMs * kTicksPerDay / kDayMs);
  }
  static const auto anchor = [] {
    timespec mono{}, real{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    clock_gettime(CLOCK_REALTIME, &real);
    tm parts{};
    localtime_r(&real.tv_sec, &parts);
    const uint64_t day_ms = ((parts.tm_hour * 60ull + parts.tm_min) * 60ull + parts.tm_sec) * 1000ull +
                            static_cast<uint64_t>(real.tv_nsec / 1000000);
    const uint64_t mono_ms = static_cast<uint64_t>(mono.tv_sec) * 1000ull + static_cast<uint64_t>(mono.tv_nsec / 1000000);
    return std::pair<uint64_t, uint64_t>{day_ms, mono_ms};
  }();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t mono_ms = static_cast<uint64_t>(now.tv_sec) * 1000ull + static_cast<uint64_t>(now.tv_nsec / 1000000);
  const uint64_t ms = (anchor.first + (mono_ms - anchor.second)) % kDayMs;
  return static_cast<uint32_t>(ms * kTicksPerDay / kDayMs);
}

}  // namespace vd::platform
