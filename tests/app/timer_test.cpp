/*
 * Runs TIMER under a pinned clock and a set amount of free memory, then reads the date, time and
 * memory back from row 25 of the screen.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/catalogue.h"
#include "tests/app/app_fixture.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd::app {
namespace {

class Timer : public AppTest {};

TEST_F(Timer, ShowsDateTimeAndFreeMemoryOnTheStatusLine) {
  struct Case {
    platform::LocalTime now;
    size_t free;
    // Hour 0 must show as 12 AM and 13 as 1 PM; 1048576 has seven digits, one more than the field
    // holds, so asterisks are expected.
    const char *date, *time, *memory;
  } cases[] = {
      {{1991, 4, 3, 13, 5, 0, 0}, 45000, " 4/03/91", " 1:05PM", "044,992"},  // rounded down to 16
      {{2026, 12, 20, 0, 5, 0, 0}, 45008, "12/20/26", "12:05AM", "045,008"},
      {{2000, 1, 1, 12, 30, 0, 0}, 1048576, " 1/01/00", "12:30PM", "*******"},
  };
  for (const auto& c : cases) {
    // Clock and memory are set before the call, so the screen shows this case's values.
    platform::set_fixed_time(&c.now);
    platform::conventional_memory().reset(c.free);
    call("TIMER");
    EXPECT_EQ(read_characters(25, 14, 8), c.date);
    EXPECT_EQ(read_characters(25, 25, 7), c.time);
    EXPECT_EQ(read_characters(25, 72, 7), c.memory);
  }
}

}  // namespace
}  // namespace vd::app
