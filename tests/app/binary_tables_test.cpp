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

using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kCardTable = "BASEBALL CARD DISPLAY TABLE";
const std::string kStopQuestion = "Press Esc to quit program, Enter to continue";
const std::string kDown = "\x1b[B", kUp = "\x1b[A", kHome = "\x1b[H", kEnd = "\x1b[F", kAltF = "\x1b" "f", kAltG = "\x1b" "g";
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
  // Reads until row r, from column `column` on for `text`'s length, shows `text` (true), or
  // patience ran out.
  static bool read_until_at(PtyProgram& p, int r, int column, const std::string& text) {
    return p.wait_for([&] { return p.screen().text_at(r, column, static_cast<int>(text.size())) == text; });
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
    ASSERT_TRUE(p.read_until_gone(c.window));
    ASSERT_TRUE(p.read_until_shown(c.table));
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      p.send("\x03");  // and nothing after it
      ASSERT_TRUE(p.read_until_shown(kStopQuestion)) << p.screen().row(12);
      EXPECT_TRUE(p.screen().shows("'Ctrl-Break'"));
      EXPECT_TRUE(p.screen().shows(c.table)) << "on the screen where Ctrl-C was pressed";
      p.send("\r");
      ASSERT_TRUE(p.read_until_gone(kStopQuestion));
      EXPECT_TRUE(p.running());
    }
    leave(p);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

// The locator holds only what was typed since the last key that is not a character or
// Backspace: every other key empties it, on the screen too, also the keys the bar acts on itself
// (Up, Down, Home, End within the page) and the table's own Alt-F and Alt-G. The next name typed
// is then searched for alone, and Enter opens the form on the card it found.
TEST_F(BinaryTables, EveryKeyButACharacterOrBackspaceEmptiesTheLocator) {
  struct Case {
    const char* name;
    std::string typed, keys, wait_for, then_keys;  // `then_keys` once `wait_for` shows
    std::string next, lands_on;
  };
  const Case cases[] = {
      {"Alt-F and back", "m", kAltF, "Full Card Display Screen", "\r", "aaron", "Aaron"},
      {"Alt-G and back", "m", kAltG, "--Press Any Key to Continue--", " ", "aaron", "Aaron"},
      {"Down within the page", "a", kDown, "", "", "ripken", "Ripken"},
      {"Down and Up within the page", "a", kDown + kUp, "", "", "ripken", "Ripken"},
      {"Home", "a", kHome, "", "", "ripken", "Ripken"},
      {"End", "a", kEnd, "", "", "ripken", "Ripken"},
  };
  const std::string blank(20, ' ');
  auto run = [&](const Case& c) {
    testing::PtyOptions options;
    options.in_child = [] { setenv("VALDERON_GRAPHICS", "symbols", 1); };
    PtyProgram p(dir_, VALDERON_BINARY, options);
    open_from_menu(p, kDown + "\r", kCardTable);
    p.send(c.typed);
    ASSERT_TRUE(read_until_at(p, 22, 60, c.typed + std::string(20 - c.typed.size(), ' '))) << p.screen().row(22);
    p.send(c.keys);
    if (!c.wait_for.empty()) {
      ASSERT_TRUE(p.read_until_shown(c.wait_for));
      p.send(c.then_keys);
      ASSERT_TRUE(p.read_until_gone(c.wait_for));
      ASSERT_TRUE(p.read_until_shown(kCardTable));
    }
    EXPECT_TRUE(read_until_at(p, 22, 60, blank)) << p.screen().row(22);
    p.send(c.next);
    EXPECT_TRUE(read_until_at(p, 22, 60, c.next + std::string(20 - c.next.size(), ' '))) << p.screen().row(22);
    p.send("\r");  // the form on the card the search found
    ASSERT_TRUE(p.read_until_shown("Card Entry/Edit Form"));
    // Last Name, at row 4, column 17 of the form's window (row 5, column 18).
    EXPECT_TRUE(read_until_at(p, 8, 34, c.lands_on)) << p.screen().row(8);
    p.send("\x1b");
    ASSERT_TRUE(p.read_until_gone("Card Entry/Edit Form"));
    leave(p);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

// The full display's "Press Enter to Continue" takes the colour painted at its first cell: light
// green on red (0x4A), where the window around it is white on red.
TEST_F(BinaryTables, TheFullDisplaysPausePromptIsInTheColourPaintedAtItsFirstCell) {
  PtyProgram p(dir_, VALDERON_BINARY);
  open_from_menu(p, kDown + "\r", kCardTable);
  p.send(kAltF);
  ASSERT_TRUE(p.read_until_shown("Press Enter to Continue"));
  ASSERT_TRUE(p.settle());  // the rest of what the renderer writes with it
  const testing::ScreenImage& screen = p.screen();
  // The window at row 5, column 16; the prompt at its row 17, column 16.
  const int row = 21 - 1, column = 31 - 1;  // 0-based
  ASSERT_EQ(screen.cell(row, column).ch, U'P');
  EXPECT_EQ(screen.cell(row, column).fg, "92");  // light green
  EXPECT_EQ(screen.cell(row, column).bg, "41");  // red
  EXPECT_EQ(screen.cell(row - 1, column).fg, "97") << "the window's own white on red beside it";
  p.send("\r");
  ASSERT_TRUE(p.read_until_gone("Full Card Display Screen"));
  leave(p);
}

}  // namespace
}  // namespace vd
