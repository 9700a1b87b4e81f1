/*
 * Checks the window that stop puts up: its cells, the keys it takes, and the screen it puts back.
 * SetUp installs the window and remembers a filled screen; run_stop then calls stop and turns its
 * two outcomes, a return or a ProgramEnd, into one number. Keys are queued beforehand, or pushed
 * by on_empty once the window waits with none left. That wait is also when capture_then copies the
 * screen, because by the time stop is over the window is gone.
 */
#include "runtime/screen/stop_window.h"

#include "runtime/core/stop.h"
#include "runtime/screen/keyboard_table.h"
#include "screen_fixture.h"

namespace vd {
namespace {

// The scan code is in the high byte and the character in the low one, so Enter and Ctrl-Enter
// share 0x1C and differ only in 0x0D and 0x0A.
constexpr uint16_t kEscWord = 0x011B, kEnterWord = 0x1C0D, kCtrlEnterWord = 0x1C0A, kCtrlQWord = 0x1011;

class StopWindowTest : public MessageWindowTest {
 protected:
  // The base class installs the console, so it goes first; the copy is taken last, once the
  // pattern is on the screen.
  void SetUp() override {
    MessageWindowTest::SetUp();
    install_stop_window();
    fill_screen();
    before_ = con.screen_text();
  }
  void TearDown() override {
    // Clears the installed prompt so that it doesn't stay set for later tests.
    set_stop_prompt(nullptr);
    MessageWindowTest::TearDown();
  }
  // Runs stop and returns the exit code of the end it gave, or -1 when it returned.
  int run_stop(std::string_view reason) {
    try {
      stop(reason);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  // What the window showed when it waited first.
  std::string shown_;
  void capture_then(uint16_t word, uint8_t shift = 0) {
    con.on_empty = [this, word, shift](platform::VirtualConsole& c) {
      // Only the first wait is kept; later ones just push the key again.
      if (shown_.empty()) shown_ = c.screen_text();
      c.push_key(word, shift);
    };
  }
  std::string shown_at(int r, int c, int n) const {
    // A row in the copied text takes 81 characters, 80 cells and a separator. Row 10, column 16 is
    // at 9 * 81 + 15 = 744.
    return shown_.substr(static_cast<size_t>((r - 1) * 81 + c - 1), static_cast<size_t>(n));
  }
  std::string before_;
};

TEST_F(StopWindowTest, ShowsTheWindowCellByCell) {
  capture_then(kEnterWord);
  EXPECT_EQ(run_stop(""), -1);
  const std::string bar(48, '\xCD');
  EXPECT_EQ(shown_at(10, 16, 50), "\xC9" + bar + "\xBB");
  EXPECT_EQ(shown_at(16, 16, 50), "\xC8" + bar + "\xBC");
  EXPECT_EQ(shown_at(11, 16, 50), "\xBA     Program Stop  Version 2.1 Release 2107     \xBA");
  EXPECT_EQ(shown_at(12, 17, 48), std::string(48, ' '));
  // Centring 15 characters in 48 leaves 33 blanks; the odd one goes to the left.
  EXPECT_EQ(shown_at(13, 17, 48), std::string(17, ' ') + "NO REASON GIVEN" + std::string(16, ' '));
  EXPECT_EQ(shown_at(15, 17, 48), "  Press Esc to quit program, Enter to continue  ");
  // The fill letters just outside the frame show that the window wrote nothing beyond its edges.
  EXPECT_EQ(shown_at(10, 15, 1), "K");
  EXPECT_EQ(shown_at(17, 16, 1), "R");
  EXPECT_EQ(con.screen_text(), before_);  // Enter put the screen back
}

TEST_F(StopWindowTest, KeysEndOrReturnOrBeep) {
  struct Case {
    uint16_t word;
    uint8_t shift;
    int result;
  } cases[] = {
      {kEscWord, 0, 0},                                     // Esc quits with exit code 0
      {kEscWord, platform::shift::kCtrl, 0},                // Ctrl-Esc
      {kCtrlQWord, platform::shift::kCtrl, 0},              // Ctrl-Q
      {kEnterWord, 0, -1},                                  // Enter goes on
      {kCtrlEnterWord, platform::shift::kCtrl, -1},         // Ctrl-Enter
  };
  for (const Case& c : cases) {
    // The reset wipes the cells too, so the pattern is written again before comparing with
    // before_.
    con.reset();
    fill_screen();
    con.push_key(c.word, c.shift);
    EXPECT_EQ(run_stop("WHY"), c.result) << std::hex << c.word;
    EXPECT_EQ(con.screen_text(), before_) << std::hex << c.word;
    EXPECT_EQ(con.bells(), 0);
  }
  con.reset();
  con.push_key('x');
  con.push_key(0x4B00);  // Left
  con.push_key(kEnterWord);
  EXPECT_EQ(run_stop("WHY"), -1);
  // One beep each for x and Left, and the window goes on waiting until Enter.
  EXPECT_EQ(con.bells(), 2);
}

TEST_F(StopWindowTest, AReasonIsQuotedCutTo46AndTrimmed) {
  EXPECT_EQ(stop_reason_text(""), "NO REASON GIVEN");
  EXPECT_EQ(stop_reason_text("OUT OF PAPER"), "'OUT OF PAPER'");
  // At 252 characters the reason is passed through without quotes.
  EXPECT_EQ(stop_reason_text(std::string(252, 'r')), std::string(252, 'r'));
  EXPECT_EQ(stop_window_reason("  padded  "), "padded");
  const std::string sixty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwx";
  capture_then(kEnterWord);
  run_stop(sixty);
  // The opening quote takes one of the 46 cells, so 45 characters fit and the closing quote is cut
  // off.
  EXPECT_EQ(shown_at(13, 18, 46), "'" + sixty.substr(0, 45));
}

TEST_F(StopWindowTest, OptionCReturnsAtOnce) {
  run_settings().stop_suppressed = true;
  con.push_key(kEscWord);
  EXPECT_EQ(run_stop("WHY"), -1);
  // Esc is still queued, so the window never read a key.
  EXPECT_EQ(con.keys_queued(), 1u);
  EXPECT_EQ(con.screen_text(), before_);
}

TEST_F(StopWindowTest, ABreakWhileItIsUpEndsWithError70AndExitCode0) {
  // Raises the break from inside the wait, when the window is already up, and feeds a pause
  // instead of a key.
  con.on_empty = [](platform::VirtualConsole& c) {
    platform::raise_break();
    c.push_pause_ms(1);
  };
  EXPECT_EQ(run_stop("WHY"), 0);
  EXPECT_EQ(error_code(), 70);
}

TEST_F(StopWindowTest, CheckBreakEmptiesTheKeyboardAndStops) {
  // Without a break nothing happens.
  con.push_key('a');
  check_break();
  EXPECT_EQ(con.keys_queued(), 1u);
  con.reset();
  fill_screen();
  // A break: typed keys are thrown away, the window asks about 'Ctrl-Break'.
  platform::raise_break();
  con.push_key('a');
  con.push_key(kEscWord);
  capture_then(kEnterWord);
  check_break();
  EXPECT_EQ(shown_at(13, 18, 46), std::string(17, ' ') + "'Ctrl-Break'" + std::string(17, ' '));
  // Had the typed keys been kept, a would have beeped and Esc would have ended the program before
  // Enter was pushed.
  EXPECT_EQ(con.bells(), 0);
  EXPECT_FALSE(error_state().break_flag);
  // The sequential reads' test keeps them: the window reads 'a' (a beep) and then Enter.
  platform::raise_break();
  con.push_key('a');
  con.push_key(kEnterWord);
  check_break_keep_keys();
  EXPECT_EQ(con.bells(), 1);
}

}  // namespace
}  // namespace vd
