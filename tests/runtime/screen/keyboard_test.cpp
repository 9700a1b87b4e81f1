/*
 * Checks how PC key words and shift states turn into key codes, and how reading, waiting,
 * blanking, sound and the num-lock stack behave on a scripted console. The translation tests call
 * the table and translate_key directly, without a console. The others queue keys and pauses on a
 * virtual console, call read_key, key_waiting or sound, and then inspect the console and
 * video_state(). Time passes as the script says, so delays are checked in ticks and milliseconds
 * without real waiting. The video state is shared by the whole program, so the fixture resets it
 * on both sides of a test.
 */
#include "runtime/screen/keyboard.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/console.h"
#include "platform/virtual_console.h"
#include "runtime/screen/video_state.h"

namespace vd {
namespace {

using platform::shift::kAlt;
using platform::shift::kCtrl;
using platform::shift::kLeftShift;
using platform::shift::kRightShift;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_console(&con);
    video_state().reset();
  }
  void TearDown() override {
    // The console is a member of the fixture, so its pointer has to be taken out here, before the
    // object is destroyed.
    platform::install_console(nullptr);
    video_state().reset();
  }
  platform::VirtualConsole con;
};

TEST(KeyTable, HoldsEachWordOnceInOrder) {
  const auto table = key_translation_table();
  ASSERT_EQ(table.size(), 325u);
  // Strictly less covers two rules at once: the words ascend, and an equal neighbour, meaning a
  // duplicate, fails too.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].word, table[i].word) << i;
}

TEST(KeyTranslation, GivesTheCodesOfPcKeyWords) {
  struct Case {
    uint16_t word;
    uint8_t shift;
    uint16_t code;
    const char* key;
  };
  // A word holds the scan code in its high byte and the character in its low byte: 0x011B is scan
  // code 0x01 with character 0x1B. Ctrl adds 512 and Alt adds 1024 to the capital letter or digit,
  // so Ctrl-A is 512 + 65 = 577 and Alt-F is 1024 + 70 = 1094. Code 0 means that the key gives
  // nothing.
  const Case cases[] = {
      {0x0F00, kLeftShift, 276, "Shift-Tab"},
      {0x1C0A, kCtrl, 280, "Ctrl-Enter"},
      {0xE00D, 0, 257, "keypad Enter"},
      {0xE00D, kLeftShift, 274, "Shift-keypad Enter"},
      {0x011B, 0, 256, "Esc"},
      {0x011B, kLeftShift, 273, "Shift-Esc"},
      {0x011B, kRightShift, 273, "right Shift-Esc"},
      {0x011B, kCtrl, 279, "Ctrl-Esc"},
      {0x011B, kCtrl | kLeftShift, 256, "Ctrl-Shift-Esc"},
      {0x0E08, kCtrl, 0, "Backspace with Ctrl only has no code there: nothing"},
      {0x3920, kCtrl, 290, "Ctrl-Space"},
      {0x3920, kAlt, ' ', "Alt-Space"},
      {0x2100, kAlt, 1094, "Alt-F"},
      {0x2200, kAlt, 1095, "Alt-G"},
      {0x3B00, 0, 2049, "F1"},
      {0x6800, kAlt, 3585, "Alt-F1"},
      {0x8C00, kAlt, 3596, "Alt-F12"},
      {0x5400, kLeftShift, 2561, "Shift-F1"},
      {0x1E01, kCtrl, 577, "Ctrl-A"},
      {0x2C1A, kCtrl, 602, "Ctrl-Z"},
      {0x0300, kCtrl, 562, "Ctrl-2"},
      {0x8100, kAlt, 1072, "Alt-0"},
      {0x4BE0, 0, 265, "grey Left"},
      {0x73E0, kCtrl, 285, "grey Ctrl-Left"},
      {0x4737, 0, '7', "keypad 7 with NumLock"},
      {0x4C00, 0, 0, "keypad 5 without NumLock"},
      {0x0E00, kAlt, 0, "Alt-Backspace"},
      {0x0100, kAlt, 0, "Alt-Esc"},
      {0x1A00, kAlt, 0, "Alt-["},
      {0x8114, 0, 579, "driver Ctrl-C"},
      {0x811F, 0, 3084, "driver Ctrl-F12"},
      {0x1E61, 0, 'a', "a"},
      {0x0082, kAlt, 0x82, "Alt-keypad character"},
      {0x00E9, 0, 0xE9, "a character without scan code"},
      {0xF082, 0, 0x82, "unknown word gives its character"},
      {0xF001, kCtrl, 577, "unknown word with Ctrl falls back to the Ctrl key of its character"},
      {0xF000, kAlt, 0, "unknown word without character is ignored"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate_key(c.word, false, c.shift), c.code) << c.key;
}

TEST(KeyTranslation, AWaitingKeyStopsTheShiftStateFromBeingLookedAt) {
  // With no key waiting the same words and shift states give 273, 274 and 290 in the cases above.
  // The second argument alone turns them back into the unshifted codes.
  EXPECT_EQ(translate_key(0x011B, true, kLeftShift), 256);
  EXPECT_EQ(translate_key(0xE00D, true, kLeftShift), 257);
  EXPECT_EQ(translate_key(0x3920, true, kCtrl), ' ');
}

TEST(KeyTranslation, EveryTableEntryIsReached) {
  // Each word translates to its own entry when no shift key is held (the seven shift-dependent
  // keys included).
  for (const auto& e : key_translation_table()) EXPECT_EQ(translate_key(e.word, false, 0), e.code) << std::hex << e.word;
}

TEST_F(KeyboardTest, ReadKeySkipsCodeZeroAndRemembersTheLastKey) {
  con.push_key(0x4C00);  // keypad 5: nothing
  con.push_key(0x011B, kLeftShift);
  con.push_key(0x011B, kLeftShift);
  con.push_key(0x1C0D);
  // The first Esc has another key behind it: plain Esc. The second is the last in the buffer.
  EXPECT_EQ(read_key(), 256);
  EXPECT_EQ(read_key(), 256);
  EXPECT_EQ(read_key(), 257);
  EXPECT_EQ(video_state().last_key, 257);
}

TEST_F(KeyboardTest, ShiftEscAloneInTheBufferGivesShiftEsc) {
  con.push_key(0x011B, kLeftShift);
  // Nothing stands behind this word, so the held Shift counts, both for the look ahead and for the
  // read. The final 0 means an empty buffer.
  EXPECT_EQ(key_waiting(), 273);
  EXPECT_EQ(read_key(), 273);
  EXPECT_EQ(key_waiting(), 0);
}

TEST_F(KeyboardTest, KeyWaitingLeavesTheKey) {
  con.push_key(0x2100, kAlt);
  EXPECT_EQ(key_waiting(), 1094);
  EXPECT_EQ(key_waiting(), 1094);
  EXPECT_EQ(read_key(), 1094);
}

TEST_F(KeyboardTest, BlankerDarkensAfterTheDelayAndSwallowsTheWakingKey) {
  video_state().blank_delay = 2 * kTicksPerMinute;
  con.push_pause_ticks(2 * kTicksPerMinute + 5);
  con.push_key(0x1E61);  // wakes the screen, thrown away
  con.push_pause_ms(100);
  con.push_key(0x3062);
  bool was_blanked = false;
  con.on_empty = [&](platform::VirtualConsole&) {};
  // The screen is lit again by the time read_key returns, so blanking can be seen only from inside
  // the wait. The flag keeps a true once it has been set.
  video_state().while_idle = [&] { was_blanked = was_blanked || con.blanked(); };
  EXPECT_EQ(read_key(), 'b');
  EXPECT_TRUE(was_blanked);
  EXPECT_FALSE(con.blanked());
  EXPECT_TRUE(video_state().screen_on);
}

TEST_F(KeyboardTest, NoBlankingBeforeTheDelayOrWithDelayZero) {
  video_state().blank_delay = 2 * kTicksPerMinute;
  con.push_pause_ticks(2 * kTicksPerMinute - 10);
  con.push_key(0x1E61);
  EXPECT_EQ(read_key(), 'a');
  // Delay 0 switches blanking off altogether: even 100000 idle ticks leave the screen lit.
  video_state().blank_delay = 0;
  con.push_pause_ticks(100000);
  con.push_key(0x1E61);
  bool blanked = false;
  video_state().while_idle = [&] { blanked = blanked || con.blanked(); };
  EXPECT_EQ(read_key(), 'a');
  EXPECT_FALSE(blanked);
}

TEST_F(KeyboardTest, IdleTicksCountFromTheLastKey) {
  con.push_key(0x1E61);
  read_key();
  con.sleep_ms(1000);
  // At about 18.2 ticks a second, 1000 ms span 18 or 19 tick boundaries, depending on where within
  // a tick the count began.
  EXPECT_GE(idle_ticks(), 18u);
  EXPECT_LE(idle_ticks(), 19u);
}

TEST_F(KeyboardTest, IdleTicksSurviveMidnight) {
  // The clock starts 500 ms before midnight, so the sleep ends 500 ms into the next day. The
  // difference has to be carried over the restart of the day's count.
  con.set_now_ms(24ull * 3600 * 1000 - 500);
  reset_idle_ticks();
  con.sleep_ms(1000);
  EXPECT_GE(idle_ticks(), 18u);
  EXPECT_LE(idle_ticks(), 19u);
}

TEST_F(KeyboardTest, IdleHookRunsAboutOnceATick) {
  con.push_pause_ms(1000);
  con.push_key(0x1E61);
  int calls = 0;
  video_state().while_idle = [&] { ++calls; };
  read_key();
  EXPECT_GE(calls, 15);
  EXPECT_LE(calls, 20);
}

TEST_F(KeyboardTest, FunctionKeyHookMayConsumeTheKey) {
  con.push_key(0x3B00);
  con.push_key(0x1E61);
  // Returning true consumes the key: F1 (2049) is dropped and read_key goes on to the next word.
  video_state().function_key = [](uint16_t code) { return code == 2049; };
  EXPECT_EQ(read_key(), 'a');
}

TEST_F(KeyboardTest, WaitingWithNothingScriptedIsReportedNotHung) {
  EXPECT_THROW(read_key(), platform::ScriptExhausted);
}

TEST_F(KeyboardTest, SoundRingsTheBellAndPausesTheDuration) {
  sound(150, 16);  // the error beep: 16 x 10 / 55 = 2 ticks
  // Two ticks of about 54.9 ms make 109.9 ms, hence the bounds.
  EXPECT_EQ(con.bells(), 1);
  EXPECT_GE(con.slept_ms(), 109u);
  EXPECT_LE(con.slept_ms(), 111u);
}

TEST_F(KeyboardTest, LowFrequencyIsASilentPauseEvenWithTheBeepOff) {
  video_state().error_beep = false;
  // The division drops its remainder: 100 x 10 / 55 = 18 ticks, about 988.7 ms.
  sound(1, 100);  // one second: 18 ticks
  EXPECT_EQ(con.bells(), 0);
  EXPECT_GE(con.slept_ms(), 988u);
  EXPECT_LE(con.slept_ms(), 990u);
}

TEST_F(KeyboardTest, ToneWithTheBeepOffDoesNothing) {
  video_state().error_beep = false;
  sound(150, 16);
  EXPECT_EQ(con.bells(), 0);
  EXPECT_EQ(con.slept_ms(), 0u);
}

TEST_F(KeyboardTest, NumLockStackHoldsNineLevelsAndOverwritesTheTop) {
  VideoState& v = video_state();
  num_lock_on(true);  // saves off
  // With the call above this makes ten saves for nine levels. The tenth replaces the ninth, so the
  // depth stays at 9 and the lowest entry, the original off state, survives for the last of the
  // nine restores.
  for (int i = 0; i < 9; ++i) num_lock_on(i % 2 == 0);
  EXPECT_EQ(v.num_lock_depth, 9);
  num_lock_restore();
  EXPECT_EQ(v.num_lock_depth, 8);
  for (int i = 0; i < 8; ++i) num_lock_restore();
  EXPECT_FALSE(v.num_lock);  // the first saved state came back
  num_lock_restore();         // nothing left: stays
  EXPECT_FALSE(v.num_lock);
}

TEST_F(KeyboardTest, NumLockControlOffDoesNothing) {
  video_state().num_lock_control = false;
  num_lock_on(true);
  EXPECT_FALSE(video_state().num_lock);
  EXPECT_EQ(video_state().num_lock_depth, 0);
}

}  // namespace
}  // namespace vd
