// The mouse in the program binary on a pseudo-terminal: the terminal is asked for SGR mouse
// reports, clicks sent as a terminal sends them act on the main menu, its status line and help,
// and the reports are switched off again at the end; VALDERON_MOUSE=0 asks for none.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/pty_program.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using vd::testing::PtyOptions;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h", kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// A left click on a cell (1-based) as xterm reports it in SGR mode.
std::string click(int row, int column) {
  const std::string at = std::to_string(column) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

class BinaryMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-mouse-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(BinaryMouse, ClicksWorkTheMainMenuAndItsHelp) {
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  EXPECT_NE(p.output().find(kMouseOn), std::string::npos) << "the terminal is asked for mouse reports";
  p.send(click(14, 50));  // " Export ": highlighted, not chosen
  ASSERT_TRUE(p.read_until_shown("Export Files (DBF/ASCII)"));
  p.send(click(25, 4));  // "<F1> Help" on the status line
  ASSERT_TRUE(p.read_until_shown("Welcome to VALDERONS"));
  p.send("\x1b");
  EXPECT_TRUE(p.read_until_gone("Welcome to VALDERONS")) << "Esc closed the help window";
  p.send(click(18, 50) + click(18, 50));  // a double click on " Quit "
  ASSERT_TRUE(p.read_until_shown("Do You Really Want to Exit? (Y/N)"));
  p.send("y\r");
  EXPECT_EQ(p.wait_exit(), 0);
  const size_t off = p.output().rfind(kMouseOff);
  ASSERT_NE(off, std::string::npos) << "the mouse is given back to the terminal";
  EXPECT_GT(off, p.output().rfind(kMouseOn));
}

TEST_F(BinaryMouse, AClickPassesTheLogosWaitsButItsReleaseDoesNot) {
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.read_until(std::string(vd::testing::kLogoDrawn)));
  p.send("\x1b[<0;40;12M");  // pressed: the first pause ends
  ASSERT_TRUE(p.read_until_shown("--Press Any Key To Continue--"));
  ASSERT_TRUE(p.settle());    // the prompt waits for a key
  p.send("\x1b[<0;40;12m");  // released a moment later
  ASSERT_TRUE(p.settle());    // the release read, and whatever it did drawn
  EXPECT_FALSE(p.screen().shows(kMainMenu)) << "the release ended the wait for a key";
  EXPECT_TRUE(p.screen().shows("--Press Any Key To Continue--"));
  p.send(click(12, 40));
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("\x1b\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(BinaryMouse, TheSettingZeroLeavesTheMouseToTheTerminal) {
  PtyOptions options;
  options.in_child = [] { setenv("VALDERON_MOUSE", "0", 1); };
  PtyProgram p(dir_, VALDERON_BINARY, options);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("\x1b\x1b");  // Ctrl-Esc's fallback leaves the main menu
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.output().find("\x1b[?1000h"), std::string::npos);
  EXPECT_EQ(p.output().find("\x1b[?1006"), std::string::npos);
}

}  // namespace
}  // namespace vd
