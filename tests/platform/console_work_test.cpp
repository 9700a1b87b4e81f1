// The console while the program works between two waits for a key: when the cells are shown
// and typed keys taken in. The virtual console's clock moves only when the test moves it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/virtual_console.h"

namespace vd::platform {
namespace {

TEST(ConsoleAtWork, ShowsAnOpenedScreenAtOnceAndOtherwiseEvery100Ms) {
  VirtualConsole con;
  con.wait_key(0);  // the user saw the cells
  const int base = con.flushes();
  struct Step {
    const char* what;
    bool screen_opened;
    uint64_t later_ms;  // the clock moved before the step
    int shown;          // flushes so far
  };
  const Step steps[] = {
      {"work right after a wait", false, 0, 0},
      {"a screen opened", true, 0, 1},
      {"more work at once", false, 0, 1},
      {"99 ms on", false, 99, 1},
      {"100 ms after it was shown", false, 1, 2},
      {"and again at once", false, 0, 2},
      {"another screen opened", true, 10, 3},
  };
  for (const Step& s : steps) {
    con.set_now_ms(con.now_ms() + s.later_ms);
    if (s.screen_opened) con.screen_opened();
    con.while_working();
    EXPECT_EQ(con.flushes() - base, s.shown) << s.what;
  }
  // A wait for a key shows the cells too, and starts the 100 ms anew.
  con.push_key(0x1C0D);
  ASSERT_TRUE(con.wait_key(0));
  const int waited = con.flushes();
  con.set_now_ms(con.now_ms() + 50);
  con.while_working();
  EXPECT_EQ(con.flushes(), waited);
}

TEST(ConsoleAtWork, TakesTheKeysTypedMeanwhileWhenItShows) {
  VirtualConsole con;
  con.push_key(0x1E61);
  con.screen_opened();
  con.while_working();
  EXPECT_EQ(con.peek_key()->word, 0x1E61);
}

TEST(ConsoleAtWork, AnotherThreadLeavesItAlone) {
  VirtualConsole con;
  const int base = con.flushes();
  con.screen_opened();
  std::thread([&] { con.while_working(); }).join();
  EXPECT_EQ(con.flushes(), base);
  con.while_working();  // the screen is still to be shown, by the console's own thread
  EXPECT_EQ(con.flushes(), base + 1);
}

}  // namespace
}  // namespace vd::platform
