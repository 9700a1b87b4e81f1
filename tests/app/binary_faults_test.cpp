// Faults a new user met in the program binary itself, each through the path the user takes: the
// program on a pseudo-terminal (or on no terminal at all), its screen read back, its files and its
// dump looked at afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/pty_program.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using vd::testing::PtyOptions;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kDown = "\x1b[B", kHome = "\x1b[H", kAltEsc = "\x1b\x1b";

[[maybe_unused]] std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BinaryFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-faults-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }
  size_t files_in_dir() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
  std::filesystem::path dir_;
};

TEST_F(BinaryFaults, CtrlEnterInAMenuCarriesOutTheHighlightedItem) {
  // Ctrl-J (a plain terminal's Ctrl-Enter), kitty's and xterm's own Ctrl-Enter.
  for (const std::string ctrl_enter : {"\n", "\x1b[13;5u", "\x1b[27;5;13~"}) {
    PtyProgram p(dir_, VALDERON_BINARY);
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
    p.send(kDown);  // to " Baseball  Cards ": not the item chosen last (none yet: the first)
    ASSERT_TRUE(p.read_until_shown("Add/Edit/Delete Card Files"));
    p.send(ctrl_enter);
    // The card table of an empty collection opens the card form for an add; Esc abandons it and
    // the table returns to the menu.
    ASSERT_TRUE(p.read_until_shown("Card Entry/Edit Form")) << p.screen().row(25);
    p.send("\x1b");
    for (int i = 0; i < 200 && p.screen().shows("BASEBALL CARD DISPLAY TABLE"); ++i)
      p.read_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(p.screen().shows("BASEBALL CARD DISPLAY TABLE"));
    p.send("q");  // Quit, and no: the item chosen last is Quit
    ASSERT_TRUE(p.read_until_shown("Do You Really Want to Exit? (Y/N)"));
    p.send("n\r");
    ASSERT_TRUE(p.read_until_shown("Exit to DOS"));
    p.send(kHome);
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
    p.send(ctrl_enter);  // the highlighted " Configuration ", not the exit window again
    // An empty configuration file opens the form for an add; Esc abandons it and the table
    // returns to the menu.
    ASSERT_TRUE(p.read_until_shown("Configuration Entry/Edit Form")) << p.screen().row(25);
    p.send("\x1b");
    for (int i = 0; i < 200 && p.screen().shows("Configuration Entry/Edit Form"); ++i)
      p.read_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(p.screen().shows("Configuration Entry/Edit Form"));
    ASSERT_FALSE(p.screen().shows("Default Configuration"));
    p.send(kAltEsc);
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

TEST_F(BinaryFaults, TheExportMenuCompletesOnItsHighlightedItemToo) {
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("e");
  ASSERT_TRUE(p.read_until_shown("Export to File \"CARDS.DBF\""));
  p.send(kDown);
  ASSERT_TRUE(p.read_until_shown("Export to File \"CARDS.TXT\""));
  p.send("\n");  // the highlighted text export, not the first item (the dBASE export)
  for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "CARDS.TXT"); ++i) p.read_for(50ms);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "CARDS.TXT"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CARDS.DBF"));
}

}  // namespace
}  // namespace vd
