// The card and configuration tables as a collector works them in the program binary: the
// program on a pseudo-terminal, keys sent as the terminal sends them, the screen read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/pty_program.h"

namespace vd {

namespace app {
void write_three_cards(const std::filesystem::path& dir);  // Ripken, Aaron, Mantle
}

namespace {

using namespace std::chrono_literals;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kCardTable = "BASEBALL CARD DISPLAY TABLE";
const std::string kStopQuestion = "Press Esc to quit program, Enter to continue";
const std::string kDown = "\x1b[B", kUp = "\x1b[A", kAltF = "\x1b" "f", kAltG = "\x1b" "g";
const std::string kCtrlEsc = "\x1b\x1b";  // as Alt-Esc, which a plain terminal sends

class BinaryTables : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-tables-XXXXXX";
    dir_ = mkdtemp(tmpl);
    app::write_three_cards(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Past the logo to the main menu, then to the item `keys` choose until `title` shows.
  static void open_from_menu(PtyProgram& p, const std::string& keys, const std::string& title) {
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
    p.send(keys);
    ASSERT_TRUE(p.read_until_shown(title)) << p.screen().row(1);
  }
  // Reads until the screen no longer shows `text` (true), or patience ran out.
  static bool read_until_gone(PtyProgram& p, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + PtyProgram::kPatience;
    while (p.screen().shows(text) && p.running() && std::chrono::steady_clock::now() < deadline) p.read_for(20ms);
    return !p.screen().shows(text);
  }
  // Ctrl-Esc from the table to the main menu, and again from there.
  static void leave(PtyProgram& p) {
    p.send(kCtrlEsc);
    ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
    p.send(kCtrlEsc);
    EXPECT_EQ(p.wait_exit(), 0);
  }
  std::filesystem::path dir_;
};

// Ctrl-C brings up the STOP prompt at once on the table where it was pressed, whatever window was
// opened and closed there before, and the table goes on after Enter (a second time too).
TEST_F(BinaryTables, CtrlCStopsAtOnceAfterAFormHasBeenOpen) {
  struct Case {
    const char* name;
    std::string menu_keys, table;           // how the table is reached and what it shows
    std::string open, window, close;        // a window opened from the table and closed again
  };
  const Case cases[] = {
      {"the full display", kDown + "\r", kCardTable, kAltF, "Full Card Display Screen", "\r"},
      {"the card form", kDown + "\r", kCardTable, "\r", "Card Entry/Edit Form", "\x1b"},
      {"the picture viewer", kDown + "\r", kCardTable, kAltG, "--Press Any Key to Continue--", " "},
      // The empty configuration file opens the form for an add at once; Ctrl-Enter writes it.
      {"the configuration form", "\rpics\n", "Default Configuration", "\r", "Configuration Entry/Edit Form",
       "\x1b"},
  };
  auto run = [this](const Case& c) {  // a case that fails ends itself, not the others
    testing::PtyOptions options;
    options.in_child = [] { setenv("VALDERON_GRAPHICS", "symbols", 1); };
    PtyProgram p(dir_, VALDERON_BINARY, options);
    open_from_menu(p, c.menu_keys, c.table);
    p.send(c.open);
    ASSERT_TRUE(p.read_until_shown(c.window));
    p.send(c.close);
    ASSERT_TRUE(read_until_gone(p, c.window));
    ASSERT_TRUE(p.read_until_shown(c.table));
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      p.send("\x03");  // and nothing after it
      ASSERT_TRUE(p.read_until_shown(kStopQuestion)) << p.screen().row(12);
      EXPECT_TRUE(p.screen().shows("'Ctrl-Break'"));
      EXPECT_TRUE(p.screen().shows(c.table)) << "on the screen where Ctrl-C was pressed";
      p.send("\r");
      ASSERT_TRUE(read_until_gone(p, kStopQuestion));
      EXPECT_TRUE(p.running());
    }
    leave(p);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

}  // namespace
}  // namespace vd
