// The key path: the idle procedure and its interval, alert ranges, aliases, F1 with a blank
// topic, keyboard and beep.
#include <gtest/gtest.h>

#include "accept_fixture.h"
#include "platform/signals.h"
#include "runtime/core/stop.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace vd {
namespace {

using namespace scr;

using KeyPathTest = AcceptTest;

// The clock makes about 18.2 ticks a second, so 5 seconds are 91 ticks and a pause of 200 holds
// two calls, at 91 and 182. An interval of 40 ticks fits three times into 130, and the default of
// 18 fits twice into 40.
TEST_F(KeyPathTest, TheIdleProcedureRunsAtItsIntervalInTicks) {
  struct Case {
    std::optional<int> seconds;
    uint32_t pause_ticks;
    int calls;
    const char* what;
  };
  for (const Case& k : {Case{5, 200, 2, "5 seconds are 91 ticks"}, Case{-40, 130, 3, "a negative value counts ticks"},
                        Case{std::nullopt, 40, 2, "omitted: 18 ticks"}}) {
    con.reset();
    // Set again after the reset, so that a wait with no key left ends the test here too.
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    int calls = 0;
    idle_procedure([&] { ++calls; }, k.seconds);
    con.push_pause_ticks(k.pause_ticks);
    // Queued behind the pause, so ask() has to wait through all its ticks before it gets a key.
    press(key::kEnter);
    ask();
    EXPECT_EQ(calls, k.calls) << k.what;
    EXPECT_EQ(keycode(), key::kEnter);
  }
  // Left by the last case, the one that gave no interval.
  EXPECT_EQ(input_state().idle_interval, 18u);
  idle_procedure();
  EXPECT_FALSE(input_state().idle);
}

TEST_F(KeyPathTest, IntervalZeroRunsOncePerClockTickAndNeverSpins) {
  int calls = 0;
  uint64_t last_ms = 0;
  bool time_passed_between_calls = true;
  idle_procedure(
      [&] {
        // The first call has no earlier one to compare with. Later calls at an unchanged clock
        // would mean the wait loop runs without sleeping.
        if (calls > 0 && con.now_ms() == last_ms) time_passed_between_calls = false;
        last_ms = con.now_ms();
        ++calls;
      },
      0);
  const uint64_t start = con.now_ms();
  con.push_pause_ticks(10);
  press('a');
  ask();
  EXPECT_EQ(keycode(), 'a');
  // Ten ticks should give about ten calls; the range leaves room for one more or less at either
  // end of the pause.
  EXPECT_GE(calls, 9);
  EXPECT_LE(calls, 12);
  EXPECT_TRUE(time_passed_between_calls) << "every call of the idle procedure follows a sleep";
  // A tick lasts just under 55 ms, so ten of them take at least 540 ms.
  EXPECT_GE(con.now_ms() - start, 10u * 54);
}

TEST_F(KeyPathTest, AnAlertKeyEndsTheFieldAsEnterAndKeycodeTellsWhichKey) {
  StringVar<6> v{"OLD"};
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(6)).entry(2, 1).build();
  open_screen(s);
  alert_key(key::alt('G'), key::alt('F'));  // reversed: swapped
  press('N');
  // The alert key completes the field as Enter would: the typed "N" has replaced the "O" and the
  // variable receives "NLD", padded to 6, yet keycode() still names the alert key.
  press(key::alt('F'));
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(keycode(), key::alt('F'));
  EXPECT_TRUE(input_state().alert);
  EXPECT_EQ(v.value(), "NLD   ");
  alert_key();  // all slots freed
  EXPECT_FALSE(is_alert_key(key::alt('F')));
}

TEST_F(KeyPathTest, AlertSlotsFillUpToSixteen) {
  // Each call takes one slot. The first sixteen codes, up to 0x800 + 15, are kept and the
  // seventeenth is dropped without an error.
  for (int i = 0; i < 17; ++i) alert_key(0x800 + i);
  EXPECT_TRUE(is_alert_key(0x800 + 15));
  EXPECT_FALSE(is_alert_key(0x800 + 16)) << "no free slot: nothing happens";
}

TEST_F(KeyPathTest, AnAliasReplacesTheKeyAndIsTheLastKeyCode) {
  add_key_alias(key::f(2), key::kEnter);
  StringVar<3> v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(3)).build();
  open_screen(s);
  // The exchange comes before the field sees the key, so F2 completes the entry and keycode()
  // gives Enter, with no trace of F2.
  press(key::f(2));
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(keycode(), key::kEnter);
}

TEST_F(KeyPathTest, F1WithABlankTopicGoesOnLikeAnyOtherKey) {
  StringVar<3> v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(3)).build();
  open_screen(s);
  // Neither the screen nor the field names a topic, so F1 reaches the editor, which refuses it
  // with the one beep. Enter then ends the field.
  press({key::f(1), key::kEnter});
  accept();
  EXPECT_EQ(con.bells(), 1) << "the string editor beeps at F1";
}

TEST_F(KeyPathTest, WhileAFieldWaitsItsNumberAndHelpTopicAreInEffect) {
  StringVar<3> v;
  const Screen s = ScreenBuilder(window(5, 20).at(3, 3).help("SCREEN"))
                       .entry(1, 1)
                       .entry(2, 2, v.place(), pic::string(3), help("CARD_F"))
                       .entry(3, 2, v.place(), pic::string(3))
                       .build();
  open_screen(s);
  // Passes the first entry, which has no variable. No key is queued yet, so a wait here would end
  // the test.
  accept();
  std::vector<std::pair<int, std::string>> seen;
  idle_procedure([&] { seen.emplace_back(field(), clip(help_topic())); }, 0);
  // The tick before each Enter gives the idle procedure time to run while that field is waiting;
  // without it the key could be taken before anything is recorded.
  con.push_pause_ticks(1);
  press(key::kEnter);
  con.push_pause_ticks(1);
  press(key::kEnter);
  accept();
  accept();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), (std::pair<int, std::string>{2, "CARD_F"}));
  EXPECT_EQ(seen.back(), (std::pair<int, std::string>{3, "SCREEN"})) << "a field without a topic: the screen's";
  EXPECT_EQ(field(), 3);
}

TEST_F(KeyPathTest, WhatTheIdleProcedureShowsLeavesTheFieldsAreaCurrent) {
  StringVar<3> v;
  const Screen s = ScreenBuilder(window(5, 20).at(3, 3)).entry(2, 4, v.place(), pic::string(3)).build();
  open_screen(s);
  // Showing a value elsewhere moves the current area, so the wait must put the field's own area
  // back after each idle call.
  idle_procedure([] { show_value(25, 72, Value::of_text("045,000")); }, 0);  // a status line clock
  Area during{};
  con.push_pause_ticks(2);
  // Runs once the pause is used up and the field is still waiting, notes the area, then supplies
  // the key that ends the wait. The window starts at 3,3 and the entry is at 2,4 inside it, so the
  // screen position is row 3 + 2 - 1 = 4 and column 3 + 4 - 1 = 6.
  con.on_empty = [&](platform::VirtualConsole& c) {
    during = window_state().area;  // a pop-up opened now is placed from here
    c.push_key(0x1C0D);
  };
  accept();
  EXPECT_EQ(read_characters(25, 72, 7), "045,000");
  EXPECT_EQ(during.row, 4);
  EXPECT_EQ(during.column, 6);
  EXPECT_EQ(during.columns, 3);
  idle_procedure();
}

// Ctrl-Break during a wait brings up the STOP prompt before any further key is typed, with or
// without an idle procedure (a form switches its own off as it closes, leaving none).
TEST_F(KeyPathTest, ABreakWhileAKeyIsAwaitedStopsAtOnce) {
  for (const bool with_idle : {false, true}) {
    SCOPED_TRACE(with_idle ? "with an idle procedure" : "without one");
    con.reset();
    std::vector<std::string> stops;
    set_stop_prompt([&](std::string_view text) { stops.emplace_back(text); });
    if (with_idle) idle_procedure([] {}, 0);
    else idle_procedure();
    int waits = 0;
    // A count the test can't reach, so it shows up if the second wait never happens.
    size_t stops_before_the_key = 99;
    con.on_empty = [&](platform::VirtualConsole& c) {
      // The first empty wait raises the break and the second types the key. If the stop came only
      // after the key, the count noted at the second wait would be 0.
      if (waits++ == 0) {
        platform::raise_break();  // as the signal does: it also wakes the wait
        c.push_pause_ms(1);
      } else {
        stops_before_the_key = stops.size();
        c.push_key('a');
      }
    };
    ask();
    // The handler writes to the local list, so it is removed before that list goes away.
    set_stop_prompt(nullptr);
    EXPECT_EQ(stops_before_the_key, 1u);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], "'Ctrl-Break'");
    EXPECT_EQ(keycode(), 'a');
  }
  idle_procedure();
}

TEST_F(KeyPathTest, KeyboardLooksWithoutTaking) {
  // Returns 0 at once with no key there; a wait would have ended the test.
  EXPECT_EQ(keyboard(), 0);
  press(key::kDown);
  EXPECT_EQ(keyboard(), key::kDown);
  EXPECT_EQ(keyboard(), key::kDown);
  ask();
  EXPECT_EQ(keycode(), key::kDown);
  EXPECT_EQ(keyboard(), 0);
}

TEST_F(KeyPathTest, BeepSwitchesTheErrorBeep) {
  beep();
  EXPECT_EQ(con.bells(), 1);
  // A frequency of -1 makes the second argument a switch: 0 silences both beep() and error_beep(),
  // and 1 turns them on again.
  beep(-1, 0);
  EXPECT_FALSE(video_state().error_beep);
  beep();
  error_beep();
  EXPECT_EQ(con.bells(), 1);
  beep(-1, 1);
  error_beep();
  EXPECT_EQ(con.bells(), 2);
  const uint64_t before = con.slept_ms();
  // The duration of 100 stands for about a second, checked with some margin.
  beep(50, 100);  // below 100 Hz: no tone, but the pause
  EXPECT_EQ(con.bells(), 2);
  EXPECT_GE(con.slept_ms() - before, 900u);
}

}  // namespace
}  // namespace vd
