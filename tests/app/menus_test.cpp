/*
 * Drives the whole program from its main procedure through scripted key strokes and checks what
 * the virtual console shows. A test queues steps with then() or keys(), and run() gets past the
 * logo and calls the program. Each time the key queue is empty, the console's callback takes the
 * next step, which inspects the screen and pushes the keys that lead to the following one. Steps
 * therefore depend on their order and on the screen the previous one left. Checks after run() look
 * at what remains: globals, files and flags.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/files.h"
#include "tests/app/app_fixture.h"
#include "app/globals.h"
#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/help_state.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd::app {
namespace {

// PC key words as the keyboard gives them.
constexpr uint16_t kEscWord = 0x011B, kEnterWord = 0x1C0D, kCtrlEnterWord = 0x1C0A, kF1Word = 0x3B00;
constexpr uint8_t kCtrl = 0x04;
// The character alone in the low byte, with a scan code of zero.
uint16_t letter(char c) { return static_cast<uint16_t>(c); }
// A missing file reads as an empty string, so the checks on exported or printed files fail rather
// than throw.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole program from its main procedure, on the virtual console in an empty directory. Each
// step of a script runs when the program waits for a key: it may look at the screen and push keys.
class Menus : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Collects the names passed to the notice; tests that took a menu choice expect this list to
    // stay empty.
    set_not_built_notice([this](std::string_view name) { called.emplace_back(name); });
    // The index moves on before the step runs, so a step is used once even if it pushes no key.
    // When the script has run out, Ctrl-Esc ends the program instead of leaving it waiting. A run
    // that returns is thus no proof that a test's last keys worked, which is why results are
    // checked after it.
    con.on_empty = [this](platform::VirtualConsole& c) {
      if (step_ < script.size()) script[step_++](c);
      else c.push_key(kEscWord, kCtrl);  // nothing more to do: Ctrl-Esc leaves
    };
  }
  // The logo at start takes two keys: one ends its first wait, the second its prompt.
  void run() {
    // Queued ahead of the call, so the logo uses up these keys and the first step of the script
    // already sees the main menu.
    for (int i = 0; i < 2; ++i) {
      con.push_pause_ms(10);
      con.push_key(' ');
    }
    call("VALDERON");
  }
  void then(std::function<void(platform::VirtualConsole&)> step) { script.push_back(std::move(step)); }
  void keys(std::initializer_list<std::pair<uint16_t, uint8_t>> ks) {
    // The list is copied into a vector because the array behind an initializer_list is gone by the
    // time the step runs.
    then([ks = std::vector<std::pair<uint16_t, uint8_t>>(ks)](platform::VirtualConsole& c) {
      for (auto [w, s] : ks) c.push_key(w, s);
    });
  }
  static std::string text(int row, int column, int n) { return read_characters(row, column, n); }
  static uint8_t attr(int row, int column) { return read_attribute(row, column); }
  // The message area is columns 35 to 64 of the bottom line. Expected texts are padded with blanks
  // to all 30, so remains of a longer message would be noticed.
  std::string message() { return text(25, 35, 30); }

  std::vector<std::function<void(platform::VirtualConsole&)>> script;
  size_t step_ = 0;
  std::vector<std::string> called;
};

TEST_F(Menus, TheMainMenuAsItsTableDescribesIt) {
  then([&](platform::VirtualConsole& c) {
    struct Cell {
      int row, column;
      const char* text;
      uint8_t colour;
    } cells[] = {
        {1, 1, "\xB2\xB2\xB2", 0x03},       {2, 4, "\xD6\xC4", 0x1B},          {2, 77, "\xB7", 0x1B},
        {7, 4, "\xD3", 0x1B},               {7, 77, "\xBD", 0x1B},             {3, 4, "\xBA ", 0x1B},
        {3, 37, "VALDERONS", 0x1F},         {4, 29, "A Baseball Card Database", 0x1E},
        {5, 6, "Version 2.01", 0x1B},       {3, 78, "  ", 0x03},               {8, 6, "  ", 0x03},
        {8, 5, "\xB2", 0x03},               {12, 20, " ", 0x1B},               {12, 36, "MAIN MENU", 0x1B},
        {12, 60, " ", 0x1B},                {19, 20, " ", 0x1B},               {19, 60, " ", 0x1B},
        {14, 20, " ", 0x1B},                {14, 60, " ", 0x1B},
        {13, 20, "\xC4\xC4\xC4", 0x1B},     {13, 58, "\xC4\xC4\xC4", 0x1B},     {14, 40, "\xB3", 0x1B},
        {18, 40, "\xB3", 0x1B},
        {13, 61, "\xB2\xB2", 0x00},         {20, 62, "\xB2", 0x00},            {20, 22, "  ", 0x03},
        {14, 47, " Export ", 0x1B},         {18, 48, " ", 0x1B},               {25, 2, "<F1> Help", 0x4E},
        {25, 12, "\xB3", 0x4E},             {25, 23, "\xB3", 0x4E},            {25, 33, "\xB3", 0x4E},
        {25, 66, "\xB3", 0x4E},             {25, 68, "RAM", 0x4E},
    };
    // The text is compared over its whole length, the colour only at its first cell.
    for (const Cell& cell : cells) {
      EXPECT_EQ(text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << cell.row << "," << cell.column;
      EXPECT_EQ(attr(cell.row, cell.column), cell.colour) << cell.row << "," << cell.column;
    }
    // The first item is highlighted with its message; the hot letters are light red on blue but
    // for the highlighted item's C.
    EXPECT_EQ(message(), "Default Program Configuration ");
    // The shift leaves the background half of the attribute, so the foreground of the highlighted
    // letter is not checked here.
    EXPECT_EQ(attr(14, 24) >> 4, 3);
    for (auto [row, column] : {std::pair{16, 23}, {18, 23}, {14, 48}, {16, 43}, {18, 49}})
      EXPECT_EQ(attr(row, column), 0x1C) << row << "," << column;
    EXPECT_EQ(text(16, 23, 1) + text(16, 43, 1) + text(18, 23, 1) + text(14, 48, 1) + text(18, 49, 1), "BPSEQ");
    c.push_key(kEscWord, kCtrl);
  });
  run();
  EXPECT_TRUE(called.empty());
  // Both files are still open and shared after the program has returned.
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_TRUE(is_shared(CONFIG2));
}

TEST_F(Menus, QuitAnsweredNoReturnsAndShowsTheAnswerNextTime) {
  // The hot letter opens the window at once, without Enter. The steps then answer no, open the
  // window again to find the N, leave it by Esc, and finally answer yes.
  keys({{letter('q'), 0}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(text(15, 22, 33), "Do You Really Want to Exit? (Y/N)");
    EXPECT_EQ(attr(15, 22), 0x4F);
    EXPECT_EQ(text(14, 15, 1), "\xC9");
    EXPECT_EQ(attr(15, 65), 0x00);  // the shadow
    c.push_key(letter('n'));
    c.push_key(kEnterWord);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(message(), "Exit to DOS                   ");  // back in the menu, on Quit
    c.push_key(letter('q'));
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(text(15, 57, 1), "N");
    c.push_key(kEscWord);  // back out of the answer
  });
  then([&](platform::VirtualConsole& c) {
    // One Esc may leave only the answer field or the window as well. If the window has already
    // gone, nothing is pushed and the next step takes over; a second Esc would reach the main
    // menu.
    if (text(15, 22, 4) == "Do Y") c.push_key(kEscWord);  // and out of the window
  });
  then([&](platform::VirtualConsole& c) {
    // Leaving by Esc must not change the answer stored before.
    EXPECT_EQ(clip(read(global(EXIT_ANSWER)).bytes()), "N");
    EXPECT_NE(text(15, 22, 4), "Do Y");
    c.push_key(letter('q'));
    c.push_key(letter('y'));
    c.push_key(kEnterWord);
  });
  run();
  EXPECT_EQ(clip(read(global(EXIT_ANSWER)).bytes()), "Y");  // upper-cased
}

TEST_F(Menus, CtrlEnterCarriesOutTheHighlightedItem) {
  keys({{kCtrlEnterWord, kCtrl}});
  // Set inside the step and checked after the run, so the test also fails if the step is never
  // reached.
  bool configuration = false;
  then([&](platform::VirtualConsole& c) {  // SETUP_TAB, its form open for an add
    configuration = c.screen_text().find("Configuration Entry/Edit Form") != std::string::npos;
    c.push_key(kEscWord);
  });
  run();
  EXPECT_TRUE(configuration);
  EXPECT_TRUE(called.empty());
}

TEST_F(Menus, TheReportMenuAndBackKeepTheMainHighlight) {
  // Set before the run so that the listing goes to a file in the test's own directory, where it
  // can be read back.
  setenv("VALDERON_PRINTER", (dir_ / "LISTING.PRN").c_str(), 1);
  keys({{letter('p'), 0}});
  then([&](platform::VirtualConsole& c) {
    struct Cell {
      int row, column;
      const char* text;
      uint8_t colour;
    } cells[] = {
        {7, 37, "Report Menu", 0x4F},  {8, 27, "\xC4\xC4", 0x4F},          {9, 30, "Print Report Sorted By:", 0x4A},
        {8, 58, " ", 0x00},            {18, 29, " ", 0x00},               {13, 38, " Year ", 0x4F},
    };
    for (const Cell& cell : cells) {
      EXPECT_EQ(text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << cell.row << "," << cell.column;
      EXPECT_EQ(attr(cell.row, cell.column), cell.colour) << cell.row << "," << cell.column;
    }
    EXPECT_EQ(message(), "Print All Cards by Last Name  ");
    EXPECT_EQ(attr(13, 39), 0x4A);  // a hot letter in light green on red
    c.push_key(letter('y'));         // the listing by year
  });
  then([&](platform::VirtualConsole& c) { c.push_key(kEscWord); });
  then([&](platform::VirtualConsole& c) {
    // Pushes Esc only while the main menu's message for the print item is not yet back, as it
    // would otherwise act on the main menu itself.
    if (message() != "Display Print Options         ") c.push_key(kEscWord);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(message(), "Display Print Options         ");
    c.push_key(kEscWord, kCtrl);
  });
  run();
  // Removed as soon as the run is over, so that later tests do not print into this directory.
  unsetenv("VALDERON_PRINTER");
  EXPECT_TRUE(called.empty());
  // The listing by year went to the printer.
  EXPECT_NE(slurp(dir_ / "LISTING.PRN").find("Sorted by Year"), std::string::npos);
}

TEST_F(Menus, TheExportMenuAndItsChoices) {
  keys({{letter('e'), 0}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(text(11, 28, 26), "Select Export File Type...");
    EXPECT_EQ(text(14, 26, 30), " Dbase III/Dbase III+ (*.DBF) ");
    EXPECT_EQ(message(), "Export to File \"CARDS.DBF\"    ");
    EXPECT_EQ(attr(11, 59), 0x00);
    // Chooses the text export. No step follows, so the callback's Ctrl-Esc leaves the program once
    // the export is done.
    c.push_key(letter('a'));
  });
  run();
  EXPECT_TRUE(called.empty());
  EXPECT_EQ(slurp(dir_ / "CARDS.TXT").substr(0, 9), "Last Name");  // the text export ran
}

TEST_F(Menus, F1ShowsTheMainHelpTopic) {
  keys({{kF1Word, 0}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_NE(c.screen_text().find("Welcome to VALDERONS"), std::string::npos) << c.screen_text();
    c.push_key(kEscWord);
  });
  // Esc must close the help and return to the program, since this step runs only if it waits for a
  // key again.
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(c.screen_text().find("Welcome to VALDERONS"), std::string::npos);
    c.push_key(kEscWord, kCtrl);
  });
  run();
}

}  // namespace
}  // namespace vd::app
