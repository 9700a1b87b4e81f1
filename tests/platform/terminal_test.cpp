#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/signals.h"

namespace vd::platform {
namespace {

// A terminal on a pseudo-terminal: the test plays the terminal emulator on the master side.
class TerminalOnPty : public ::testing::Test {
 protected:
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
    EXPECT_EQ(drain(), Terminal::start_sequence());
    t.restore();
    EXPECT_EQ(drain(), Terminal::restore_sequence());
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
  EXPECT_EQ(drain(), "");  // restoring twice writes nothing more
}

TEST_F(TerminalOnPty, WaitShowsTheScreenAndReadsKeys) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  t.cell(0, 0) = Cell{'H', 0x1F};
  type("\x1b[13;5ux");
  ASSERT_TRUE(t.wait_key(2000));
  const std::string shown = drain();
  EXPECT_NE(shown.find("H"), std::string::npos);
  ASSERT_EQ(t.keys_queued(), 2u);
  EXPECT_EQ(t.take_key()->word, 0x1C0A);
  EXPECT_EQ(t.shift_state(), shift::kCtrl);
  EXPECT_EQ(t.take_key()->word, 0x2D78);
}

TEST_F(TerminalOnPty, ALoneEscArrivesAfterTheWait) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  type("\x1b");
  ASSERT_TRUE(t.wait_key(2000));
  EXPECT_EQ(t.take_key()->word, 0x011B);
}

TEST_F(TerminalOnPty, CtrlCRaisesTheBreakAndEndsTheWait) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  take_break();
  type("\x03");
  EXPECT_FALSE(t.wait_key(2000));
  EXPECT_TRUE(take_break());
}

TEST_F(TerminalOnPty, WaitTimesOutWithoutAKey) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.wait_key(30));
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
