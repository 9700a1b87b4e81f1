// The terminal's hooks for the graphics module, on a pseudo-terminal whose master side the test
// plays as the terminal emulator.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "platform/terminal.h"

namespace vd::platform {
namespace {

// Opens a pseudo-terminal of 80 x 25 cells and 800 x 475 pixels, which makes a cell 800 / 80 = 10
// wide and 475 / 25 = 19 high. The Terminal under test gets the slave side; drain and type work on
// the master.
class GraphicsOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ws.ws_xpixel = 800;
    ws.ws_ypixel = 475;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // Collects output until 50 ms pass without more, so an empty result means that nothing was
  // written in that time.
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
  void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int master = -1, slave = -1;
};

TEST_F(GraphicsOnPty, WhileAPainterIsSetTheScreenIsItsPictureAndAfterwardsEveryCellIsDrawnAgain) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  t.cell(3, 10) = Cell{'Q', 0x1F};
  t.flush();
  drain();
  int painted = 0;
  // The first call sees painted at 0 and gives the picture whatever anew says. Later calls give it
  // only when anew is true, so the second flush writes nothing.
  t.show_graphics([&](bool anew) { return painted++ && !anew ? std::string() : std::string("<picture>"); });
  t.cell(3, 11) = Cell{'R', 0x1F};  // a change of the cells meanwhile does not show
  t.flush();
  EXPECT_EQ(drain(), "<picture>");
  t.flush();
  EXPECT_EQ(drain(), "");
  // The closing text must come first, before the clearing and the cells. R must appear too,
  // although its cell changed while the picture hid it.
  t.end_graphics("<gone>");
  const std::string after = drain();
  EXPECT_EQ(after.rfind("<gone>", 0), 0u) << after;
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(after.find('Q'), std::string::npos);
  EXPECT_NE(after.find('R'), std::string::npos);
  EXPECT_NE(after.find("\x1b[?25"), std::string::npos) << "the cursor's state is written again";
  EXPECT_EQ(t.cell_pixels(), (std::pair{10, 19}));
}

TEST_F(GraphicsOnPty, ATooSmallTerminalShowsItsNoticeAndThePictureComesBackWholeWhenItGrows) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  t.show_graphics([](bool anew) { return std::string(anew ? "<whole picture>" : ""); });
  t.flush();
  EXPECT_EQ(drain(), "<whole picture>");
  winsize small{};
  // One row short of the 25 needed is enough to bring up the notice.
  small.ws_row = 24;
  small.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &small);
  // The pseudo-terminal is not the test's controlling terminal, so the resize does not signal this
  // process; the test raises SIGWINCH itself. No key is typed, and wait_key is where the new size
  // is acted on.
  raise(SIGWINCH);
  t.wait_key(100);
  const std::string notice = drain();
  EXPECT_NE(notice.find("Please make this terminal at least 80 x 25"), std::string::npos) << notice;
  winsize big{};
  big.ws_row = 25;
  big.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &big);
  raise(SIGWINCH);
  t.wait_key(100);
  EXPECT_EQ(drain(), "<whole picture>");
  t.end_graphics("");
}

TEST_F(GraphicsOnPty, AskGivesTheAnswersAndKeepsTheKeysTypedMeanwhile) {
  Terminal t(slave, slave);
  ASSERT_TRUE(t.start());
  drain();
  // A typed x stands ahead of two answers. ask must return both answers without the x, which goes
  // to the key queue instead.
  type("x\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
  EXPECT_EQ(t.ask("\x1b[c", 1000), "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
  EXPECT_EQ(drain(), "\x1b[c");
  ASSERT_EQ(t.keys_queued(), 1u);
  EXPECT_EQ(t.take_key()->word & 0xFF, 'x');
  // A terminal that does not answer: back after the time-out with nothing.
  EXPECT_EQ(t.ask("\x1b[c", 100), "");
}

}  // namespace
}  // namespace vd::platform
