#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/signals.h"

namespace vd::platform {
namespace {

// A terminal on a pseudo-terminal: the test plays the terminal emulator on the master side.
class TerminalOnPty : public ::testing::Test {
 protected:
  // The settings are saved before a Terminal exists, so before holds the untouched state.
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    tcgetattr(slave, &before);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // Reads until the master has been quiet for 50 ms, or a read gives nothing. What is read is
  // consumed, so a second drain sees just the output written since.
  std::string drain() {
    std::string s;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
  void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  int master = -1, slave = -1;
  termios before{};
};

TEST_F(TerminalOnPty, StartsRawOnTheAlternateScreenAndRestoresEverything) {
  {
    Terminal t(slave, slave);
    ASSERT_TRUE(t.start());
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Compared as a prefix, since start may write more after its fixed sequence.
    EXPECT_EQ(drain().find(Terminal::start_sequence()), 0u);
    t.restore();
    EXPECT_EQ(drain(), Terminal::restore_sequence());
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
  // The closing brace has run the destructor after an explicit restore, so this catches a second
  // restore sequence.
  EXPECT_EQ(drain(), "");  // restoring twice writes nothing more
}

TEST_F(TerminalOnPty, WaitShowsTheScreenAndReadsKeys) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  t.cell(0, 0) = Cell{'H', 0x1F};
  // Enter with Ctrl as a key report (13 is Enter, 5 is 1 plus 4 for Ctrl), then a plain x. The
  // expected words hold the scan code in the high byte and the character in the low one: 0x2D78 is
  // scan code 2D and 'x'.
  type("\x1b[13;5ux");
  ASSERT_TRUE(t.wait_key(2000));
  const std::string shown = drain();
  EXPECT_NE(shown.find("H"), std::string::npos);
  ASSERT_EQ(t.keys_queued(), 2u);
  EXPECT_EQ(t.take_key()->word, 0x1C0A);
  // Checked between the two takes: the x is still queued, and the state is that of the Ctrl-Enter
  // just taken.
  EXPECT_EQ(t.shift_state(), shift::kCtrl);
  EXPECT_EQ(t.take_key()->word, 0x2D78);
}

TEST_F(TerminalOnPty, ALoneEscArrivesAfterTheWait) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  // ESC also begins the longer sequences, so it counts as a key of its own once nothing follows
  // it.
  type("\x1b");
  ASSERT_TRUE(t.wait_key(2000));
  EXPECT_EQ(t.take_key()->word, 0x011B);
}

TEST_F(TerminalOnPty, CtrlCRaisesTheBreakAndEndsTheWait) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  // Empties a break left by an earlier test, so the one found at the end comes from the typed
  // Ctrl-C.
  take_break();
  type("\x03");
  EXPECT_FALSE(t.wait_key(2000));
  EXPECT_TRUE(take_break());
}

// Work between two waits: a screen just opened reaches the terminal before the work goes on, and
// a Ctrl-C typed during the work raises the break without any wait for a key.
TEST_F(TerminalOnPty, WorkShowsAnOpenedScreenAndFindsACtrlC) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  take_break();
  t.cell(12, 35) = Cell{'W', 0xDB};
  t.screen_opened();
  t.while_working();
  EXPECT_NE(drain().find("W"), std::string::npos);
  type("\x03");
  pollfd p{slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  t.screen_opened();
  t.while_working();
  EXPECT_TRUE(take_break());
}

TEST_F(TerminalOnPty, WaitTimesOutWithoutAKey) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.wait_key(30));
}

TEST(ProgramModes, AsksForEscPrefixedMetaAndTheKeyReports) {
  const std::string enter = ProgramModes::enter_sequence();
  EXPECT_EQ(enter.find("\x1b[?1049h"), 0u);  // the alternate screen first
  // The terminal is asked how it has each mode before the mode is set.
  for (const char* mode : {"1036", "1039"}) {
    // Asked after the set, the terminal would report the program's own setting and the user's
    // would be lost.
    const size_t asked = enter.find(std::string("\x1b[?") + mode + "$p");
    const size_t set = enter.find(std::string("\x1b[?") + mode + "h");
    ASSERT_NE(asked, std::string::npos) << mode;
    ASSERT_NE(set, std::string::npos) << mode;
    EXPECT_LT(asked, set) << mode;
  }
  EXPECT_NE(enter.find("\x1b[>1u"), std::string::npos);
  EXPECT_NE(enter.find("\x1b[>4;2m"), std::string::npos);
}

TEST(ProgramModes, GivesEachModeBackAsTheTerminalReportedIt) {
  struct Case {
    int value_1036, value_1039;
    const char *leave_1036, *leave_1039;
  };
  for (const Case& c : {Case{0, 0, "\x1b[?1036l", "\x1b[?1039l"},   // no report: reset
                        Case{1, 2, "\x1b[?1036h", "\x1b[?1039l"},   // set, reset
                        Case{3, 4, "\x1b[?1036h", "\x1b[?1039l"}}) {  // for good
    ProgramModes m;
    // A zero stands for a terminal that did not answer, so note_report is not called at all.
    if (c.value_1036) m.note_report(1036, c.value_1036);
    if (c.value_1039) m.note_report(1039, c.value_1039);
    m.note_report(2004, 1);  // a mode the program does not change
    const std::string leave = m.leave_sequence();
    EXPECT_NE(leave.find(c.leave_1036), std::string::npos) << c.value_1036;
    EXPECT_NE(leave.find(c.leave_1039), std::string::npos) << c.value_1039;
    EXPECT_EQ(leave.find("2004"), std::string::npos);
    // The main screen sequence is 8 characters long, so it must start 8 before the end.
    EXPECT_EQ(leave.rfind("\x1b[?1049l"), leave.size() - 8);  // the main screen last
  }
}

TEST_F(TerminalOnPty, ModeReportsDecideWhatLeavingWrites) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  type("\x1b[?1036;1$y\x1b[?1039;2$yx");  // the terminal's answers, then a key
  ASSERT_TRUE(t.wait_key(2000));
  ASSERT_EQ(t.keys_queued(), 1u);  // the answers are no keys
  EXPECT_EQ(t.take_key()->word, 0x2D78);
  t.restore();
  const std::string leave = drain();
  EXPECT_NE(leave.find("\x1b[?1036h"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?1039l"), std::string::npos);
}

TEST_F(TerminalOnPty, LeavingAndEnteringProgramModeAroundACommand) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  t.leave_program_mode();
  EXPECT_EQ(drain(), Terminal::restore_sequence());
  termios cooked{};
  tcgetattr(slave, &cooked);
  EXPECT_EQ(cooked.c_lflag, before.c_lflag);
  ASSERT_TRUE(t.enter_program_mode());
  EXPECT_EQ(drain().find(Terminal::start_sequence()), 0u);
  termios raw{};
  tcgetattr(slave, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

// Lent to a command: the cells shown, the modes given back and the cursor placed, but the
// program's screen kept; taken back: the modes again, everything drawn anew; and a program that
// ends meanwhile gives the main screen back.
TEST_F(TerminalOnPty, LendingToACommandKeepsTheProgramsScreen) {
  {
    Terminal t(slave, slave);
    ASSERT_TRUE(t.start());
    drain();
    t.cell(24, 0) = Cell{'>', 0x07};
    t.set_cursor(24, 0);
    t.lend();
    const std::string lent = drain();
    const size_t cell = lent.find('>'), modes = lent.find(Terminal::lend_sequence());
    ASSERT_NE(cell, std::string::npos) << lent;
    ASSERT_NE(modes, std::string::npos) << lent;
    EXPECT_LT(cell, modes);
    EXPECT_EQ(lent.substr(lent.size() - 7), "\x1b[25;1H");
    EXPECT_EQ(lent.find("\x1b[?1049"), std::string::npos);
    termios cooked{};
    tcgetattr(slave, &cooked);
    EXPECT_EQ(cooked.c_lflag, before.c_lflag);
    t.take_back();
    const std::string back = drain();
    EXPECT_EQ(back.find(Terminal::take_back_sequence()), 0u);
    EXPECT_EQ(back.find("\x1b[?1049"), std::string::npos);
    EXPECT_NE(back.find("\x1b[2J"), std::string::npos);  // drawn anew
    t.lend();
    drain();
  }  // ended while lent
  EXPECT_EQ(drain(), "\x1b[?1049l");
}

TEST_F(TerminalOnPty, A16ColourTerminalThatTakesDirectColourGetsTheExactColours) {
  // These variables make the Terminal start with 16 colours, so that the change to direct colour
  // can come from the answer alone.
  setenv("TERM", "xterm-256color", 1);
  unsetenv("COLORTERM");
  unsetenv("NO_COLOR");
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  EXPECT_NE(drain().find(kDirectColourQuestion), std::string::npos);
  t.cell(0, 0) = Cell{'H', 0x1F};
  t.flush();
  // Attribute 0x1F is bright white (97) on blue (44).
  EXPECT_NE(drain().find("\x1b[0;97;44mH"), std::string::npos);  // 16 colours until it answers
  type("\x1bP1$r0;48:2::1:2:3m\x1b\\");
  // The answer is no key, so the wait runs out, but on the way it reads the answer and redraws the
  // screen in exact colours.
  EXPECT_FALSE(t.wait_key(300));
  const std::string redrawn = drain();
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redrawn.find("\x1b[0;38;2;255;255;255;48;2;0;0;170mH"), std::string::npos) << redrawn.substr(0, 80);
}

TEST_F(TerminalOnPty, KeysTypedWhileTheNoticeShowsAreDropped) {
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 70;
  // The size must be set before start, so that the Terminal finds a screen too small and shows its
  // notice.
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &small), 0);
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  take_break();
  type("qy\r\x03");
  EXPECT_FALSE(t.wait_key(300));
  EXPECT_EQ(t.keys_queued(), 0u);
  EXPECT_TRUE(take_break());  // Ctrl-C still raises the break
}

TEST(Terminal, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Terminal t(fds[0], fds[1]);
  EXPECT_FALSE(t.start());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vd::platform
