// The program in a pseudo-terminal: the bytes it writes for a known screen, keys sent as a
// terminal sends them, and the terminal put back after every kind of end.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/graphics/graphics_view.h"
#include "platform/terminal.h"
#include "runtime/core/errors.h"
#include "runtime/screen/startup_screen.h"
#include "tests/support/pty_program.h"

namespace vd {

// Three cards written in the directory by this process (defined beside the listings' tests);
// the files are closed before the program starts.
namespace app {
void write_three_cards(const std::filesystem::path& dir);
}

namespace {

const std::string kStart = platform::Terminal::start_sequence();
const std::string kLeaveAlternate = "\x1b[?1049l";
// The end of the notice a procedure not built yet shows (the program waits there for a key).
// The main menu's status line message for its first item, shown once the menu waits for a key.
const std::string kMainMenu = "Default Program Configuration";

using testing::PtyOptions;
using testing::PtyProgram;

// The program's own start-up on the terminal in a child process, with `main` as its main procedure.
PtyOptions running(void (*main)()) {
  PtyOptions options;
  options.body = [main] {
    const char* argv[] = {"valderon"};
    return run_program(1, argv, main);
  };
  return options;
}

class BinaryPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-pty-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // After the end: the alternate screen left last, the cursor shown, the keyboard modes reset,
  // and the terminal out of raw mode.
  static void expect_restored(const PtyProgram& pty) {
    const std::string& out = pty.output();
    const size_t left = out.rfind(kLeaveAlternate);
    ASSERT_NE(left, std::string::npos);
    EXPECT_GT(left, out.rfind(kStart));
    const std::string tail = out.substr(out.rfind("\x1b[<u"));
    EXPECT_NE(tail.find("\x1b[>4m"), std::string::npos);
    EXPECT_NE(tail.find("\x1b[?1036l"), std::string::npos);  // Meta as the terminal had it
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
    const termios t = pty.modes();
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ISIG);
  }
  std::filesystem::path dir_;
};

// The notice of a procedure not built yet, bright white on red across row 25.
std::string notice(const std::string& name) {
  const std::string text = name + " IS NOT AVAILABLE YET";
  const size_t left = (80 - text.size()) / 2;
  return "\x1b[25;1H\x1b[0;97;41m" + std::string(left, ' ') + text + std::string(80 - left - text.size(), ' ');
}

TEST_F(BinaryPty, DrawsAKnownScreen) {
  // The program's own start-up on the terminal, with a main procedure whose screen is known.
  PtyProgram pty(dir_, nullptr, running([] { not_built_notice("CARD_TABLE"); }));
  ASSERT_TRUE(pty.read_until(kStart));
  EXPECT_EQ(pty.output().find(kStart), 0u);  // the terminal is set up before anything is drawn
  ASSERT_TRUE(pty.read_until(notice("CARD_TABLE")));
  pty.send("x");
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
}

TEST_F(BinaryPty, QuitAndYesEndTheProgramNormally) {
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.read_until(kStart));
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("q");  // the hot letter of " Quit " chooses it at once
  ASSERT_TRUE(pty.read_until("Do You Really Want to Exit? (Y/N)"));
  pty.send("y\r");
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "CARDS2.DAT"));  // the first run made the files
}

TEST_F(BinaryPty, CtrlCBringsUpStopAndEscEndsWith0) {
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("\x03");  // Ctrl-C is Ctrl-Break
  ASSERT_TRUE(pty.read_until("Press Esc to quit program, Enter to continue"));
  EXPECT_NE(pty.output().find("'Ctrl-Break'"), std::string::npos);
  pty.send("\r");  // Enter goes on: the window goes, and the menu takes keys again
  ASSERT_TRUE(pty.read_until_gone("Press Esc to quit program, Enter to continue"));
  EXPECT_TRUE(pty.screen().shows(kMainMenu));
  pty.send("\x1b[B");  // Down: the next item's message on the status line
  ASSERT_TRUE(pty.read_until_shown("Add/Edit/Delete Card Files"));
  pty.send("\x03");
  ASSERT_TRUE(pty.read_until("Press Esc to quit program, Enter to continue"));
  pty.send("\x1b");  // a lone Esc
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
}

TEST_F(BinaryPty, CtrlEscEndsAsTheTerminalSendsIt) {
  // kitty's disambiguated Ctrl-Esc, and the fallback for terminals without it: Alt-Esc.
  for (const std::string keys : {"\x1b[27;5u", "\x1b\x1b"}) {
    PtyProgram pty(dir_, VALDERON_BINARY);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until(kMainMenu));
    pty.send(keys);
    EXPECT_EQ(pty.wait_exit(), 0);
    expect_restored(pty);
    EXPECT_EQ(pty.output().find("Do You Really Want"), std::string::npos);  // no exit window
  }
}

// The picture question at the first picture, answered only after the program stopped waiting
// for it (a slow link): the answer comes while the logo's prompt waits, and is no key.
TEST_F(BinaryPty, ALateAnswerToThePictureQuestionIsNoKey) {
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.read_until(platform::picture_query(true, true)));  // not answered in time
  ASSERT_TRUE(pty.read_until(std::string(testing::kLogoDrawn)));
  pty.send(" ");  // the first pause ends
  ASSERT_TRUE(pty.read_until_shown("--Press Any Key To Continue--"));
  ASSERT_TRUE(pty.settle());
  pty.send("\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;22c");  // kitty's, the cell size, the attributes
  ASSERT_TRUE(pty.settle());
  EXPECT_TRUE(pty.screen().shows("--Press Any Key To Continue--")) << "the answer ended the wait for a key";
  EXPECT_FALSE(pty.screen().shows(kMainMenu));
  pty.send(" ");
  ASSERT_TRUE(pty.read_until_shown(kMainMenu));
  pty.send("\x1b\x1b");
  EXPECT_EQ(pty.wait_exit(), 0);
}

// Keys typed ahead while the program is busy, more of them than one read of the key decoder
// holds, or bytes of no key among them as a paste may bring them: every key counts, the rest is
// passed over and the program goes on. Down walks the main menu's first column of three items.
TEST_F(BinaryPty, EveryKeyTypedAheadCountsAndBytesOfNoKeyArePassedOver) {
  std::string downs;
  for (int i = 0; i < 101; ++i) downs += "\x1b[B";  // 101 = 33 x 3 + 2: the third item
  struct Case {
    std::string keys;
    const char* shown;  // the status line's message for the item the keys lead to
  };
  for (const Case& c : {Case{downs, "Employ Scanner Program"}, Case{"\x1b[1;2#P\x1b[B", "Add/Edit/Delete Card Files"},
                        Case{"\x1b[?P\x1b[;5u\x1b[B\x1b[B", "Employ Scanner Program"}}) {
    PtyProgram pty(dir_, VALDERON_BINARY);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until_shown(kMainMenu));
    ASSERT_TRUE(pty.settle());
    pty.send(c.keys);
    ASSERT_TRUE(pty.settle()) << c.shown << ": exit " << pty.wait_exit();
    EXPECT_TRUE(pty.screen().shows(c.shown)) << pty.screen().row(25);
    pty.send("\x1b\x1b");
    EXPECT_EQ(pty.wait_exit(), 0);
  }
}

TEST_F(BinaryPty, SigtermEndsThroughTheExitRoutine) {
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  kill(pty.pid(), SIGTERM);
  EXPECT_EQ(pty.wait_exit(), 128 + SIGTERM);
  expect_restored(pty);
}

TEST_F(BinaryPty, AHaltShowsItsWindowWaitsAndRestores) {
  // The program's own start-up on the terminal, with a main procedure that halts.
  PtyProgram pty(dir_, nullptr, running([] { halt("PTY CHECK", 35); }));
  ASSERT_TRUE(pty.read_until("Program Halt")) << pty.output();
  // Shown once more at exit (the renderer skips the blanks that were there already).
  ASSERT_TRUE(pty.read_until("continue"));
  EXPECT_NE(pty.output().find("ERROR CODE:35 RECORD NOT FOUND"), std::string::npos);
  pty.send("x");
  EXPECT_EQ(pty.wait_exit(), 255);
  expect_restored(pty);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ROZOZEV.DMP"));
}

// The dBASE export from the export menu: CARDS.DBF holds every card with every field, the
// second card's price and scan image included.
TEST_F(BinaryPty, TheDbaseExportWritesEveryCardAndField) {
  // The cards, put in by the data-file utility beside the program.
  std::ofstream(dir_ / "cards.csv") << "lastname,firstname,company,number,year,price,value,scanimage,notes\n"
                                       "Mays,Willie,Topps,244,1959,12.50,150,S7500595.PCX,\n"
                                       "Aaron,Hank,Bowman,170,1954,7.25,-12.5,AARON.PCX,\n";
  const std::filesystem::path db = std::filesystem::path(VALDERON_BINARY).parent_path() / "valderon-db";
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && '" + db.string() + "' import cards.csv >/dev/null 2>&1").c_str()), 0);

  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("e");
  ASSERT_TRUE(pty.read_until("Select Export File Type..."));
  pty.send("\r");  // the first item: " Dbase III/Dbase III+ (*.DBF) "
  // The export draws nothing the terminal would see (its screen is gone before a key is awaited).
  ASSERT_TRUE(pty.wait_for([&] { return std::filesystem::exists(dir_ / "CARDS.DBF"); }));
  pty.send("\x1b\x1b");  // Ctrl-Esc: back to the main menu
  ASSERT_TRUE(pty.read_until("MAIN MENU"));
  pty.send("\x1b\x1b");
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);

  std::ifstream in(dir_ / "CARDS.DBF", std::ios::binary);
  const std::string dbf{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(dbf.size(), 289u + 2 * 136 + 1);
  EXPECT_EQ(dbf.substr(4, 4), std::string("\x02\0\0\0", 4));
  const std::string second = dbf.substr(289 + 136, 136);
  EXPECT_EQ(second.substr(0, 21), " Mays                ");
  EXPECT_EQ(second.substr(84, 20), "       12.5000000000");  // the price
  EXPECT_EQ(second.substr(104, 20), "      150.0000000000");
  EXPECT_EQ(second.substr(124), "S7500595.PCX");
  EXPECT_EQ(dbf.substr(289 + 84, 20), "        7.2500000000");
  EXPECT_EQ(dbf.substr(289 + 104, 20), "      -12.5000000000");
  EXPECT_EQ(dbf.back(), '\x1A');
}

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST_F(BinaryPty, ACardAddedFoundChangedAndDeletedLeavesCleanFiles) {
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("b");  // " Baseball  Cards ": the table is empty, so the form opens for an add
  ASSERT_TRUE(pty.read_until("Record will be Added"));
  pty.send("Smith\rJohn\n");  // Ctrl-J is Ctrl-Enter: the form completes
  ASSERT_TRUE(pty.read_until("John Smith"));
  pty.send("\x1b[2~");  // Ins: a second card
  ASSERT_TRUE(pty.read_until("Record will be Added"));
  pty.send("Aaron\rHank\n");
  ASSERT_TRUE(pty.read_until("Hank Aaron"));
  pty.send("sm");  // the locator finds Smith
  ASSERT_TRUE(pty.read_until("sm"));
  pty.send("\r");  // Enter: Smith in the form for a change
  ASSERT_TRUE(pty.read_until("Record will be Changed"));
  pty.send("\r\r\r\r\r\r75\n");  // on to the value: 75 dollars
  ASSERT_TRUE(pty.read_until("$75.00"));
  pty.send("\x1b[3~");  // Del: Smith in the form for a deletion
  ASSERT_TRUE(pty.read_until("Press Enter to Delete"));
  pty.send("\r");
  pty.send("\x1b" "f");  // Alt-F: the card now highlighted, in full
  ASSERT_TRUE(pty.read_until("Full Card Display Screen"));
  ASSERT_TRUE(pty.read_until("Aaron"));
  ASSERT_TRUE(pty.read_until("Press Enter to Continue"));
  pty.send("\r");
  ASSERT_TRUE(pty.read_until("Search Last Name:"));  // the table drawn again
  pty.send("\x1b");  // Esc: back to the main menu
  ASSERT_TRUE(pty.read_until("MAIN MENU"));
  pty.send("q");
  ASSERT_TRUE(pty.read_until("Do You Really Want to Exit? (Y/N)"));
  pty.send("y\r");
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
  EXPECT_EQ(output_of(std::string(VALDERON_DB) + " -C " + dir_.string() + " check CARDS2"), "CARDS2: clean\n");
  const std::string dump = output_of(std::string(VALDERON_DB) + " -C " + dir_.string() + " dump CARDS2");
  EXPECT_NE(dump.find("Aaron"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Smith"), std::string::npos) << dump;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kCtrlEsc = "\x1b[27;5u";

TEST_F(BinaryPty, ListingsAndTheTextExportFromTheMenus) {
  app::write_three_cards(dir_);
  setenv("VALDERON_PRINTER", (dir_ / "out.prn").c_str(), 1);
  PtyProgram pty(dir_, VALDERON_BINARY);
  unsetenv("VALDERON_PRINTER");
  const auto listings_printed = [&](size_t n) {
    return [&, n] {
      const std::string out = slurp(dir_ / "out.prn");
      size_t count = 0;
      for (size_t at = out.find("PAGE   1\r\n\r\f\r"); at != std::string::npos; at = out.find("PAGE   1\r\n\r\f\r", at + 1))
        ++count;
      return count == n;
    };
  };
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("p");
  ASSERT_TRUE(pty.read_until("Report Menu"));
  pty.send("y");  // the listing by year (keys typed while it prints would be dropped)
  ASSERT_TRUE(pty.wait_for(listings_printed(1)));
  pty.send("c");  // and by company, appended to the same file
  ASSERT_TRUE(pty.wait_for(listings_printed(2)));
  pty.send(kCtrlEsc);
  pty.send("e");
  pty.send("a");  // the second item: CARDS.TXT
  ASSERT_TRUE(pty.wait_for([&] { return std::filesystem::exists(dir_ / "CARDS.TXT"); }));
  pty.send(kCtrlEsc);
  pty.send(kCtrlEsc);
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);

  const std::string out = slurp(dir_ / "out.prn");
  const std::string by_year = "\r" + std::string(32, ' ') + "VALDERON LISTING\n\r";
  ASSERT_EQ(out.substr(0, by_year.size()), by_year);
  const size_t year = out.find("Sorted by Year\n\n\r\x1b\x0f\n\r"), company = out.find("Sorted by Card Company");
  ASSERT_NE(year, std::string::npos);
  ASSERT_NE(company, std::string::npos);
  // Each listing: its three cards in its order, the page footer with its fill, page 1.
  const std::string lines[] = {"Mickey Mantle", "Hank Aaron", "Cal Ripken", "Hank Aaron", "Mickey Mantle", "Cal Ripken"};
  size_t at = year;
  for (const std::string& name : lines) {
    const size_t found = out.find(std::string(12, ' ') + name + std::string(35 - name.size() + 5, ' '), at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found + 1;
  }
  const std::string footer = "\r\r" + std::string(47, '\n') + " \x12\n\r" + std::string(36, ' ') + "PAGE   1\r\n\r\f\r";
  EXPECT_LT(out.find(footer, year), company);                // the first listing ends before the second
  EXPECT_EQ(out.size() - out.rfind(footer), footer.size());  // and the second ends the file

  const std::string text = slurp(dir_ / "CARDS.TXT");
  EXPECT_NE(text.find("\r\nAaron               Hank           Bowman              3       1954      1234.5\r\n"
                      "Mantle              Mickey         Topps               253     1952      2\r\n"),
            std::string::npos)
      << text;
}

TEST_F(BinaryPty, CtrlEscTypedWhileAListingPrintsEndsItAfterItsFirstLine) {
  app::write_three_cards(dir_);
  setenv("VALDERON_PRINTER", (dir_ / "out.prn").c_str(), 1);
  PtyProgram pty(dir_, VALDERON_BINARY);
  unsetenv("VALDERON_PRINTER");
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("p");
  ASSERT_TRUE(pty.read_until("Report Menu"));
  pty.send("c" + kCtrlEsc);  // the listing by company, and Ctrl-Esc typed behind it
  ASSERT_TRUE(pty.wait_for([&] { return slurp(dir_ / "out.prn").find("\f\r") != std::string::npos; }));
  pty.send(kCtrlEsc);  // the report menu waits again: out of it, and out of the program
  pty.send(kCtrlEsc);
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
  const std::string out = slurp(dir_ / "out.prn");
  EXPECT_NE(out.find("Hank Aaron"), std::string::npos);  // Bowman comes first
  EXPECT_EQ(out.find("Mickey Mantle"), std::string::npos);
  const std::string footer = "\r" + std::string(49, '\n') + " \x12\n\r" + std::string(36, ' ') + "PAGE   1\r\n\r\f\r";
  ASSERT_GE(out.size(), footer.size());
  EXPECT_EQ(out.substr(out.size() - footer.size()), footer);
}

// A printer command that fails is told at the listing's end with what happened to it: not found
// (no lp installed), or the failure it ended with.
TEST_F(BinaryPty, AListingThatCannotBePrintedIsToldAtItsEnd) {
  app::write_three_cards(dir_);
  std::filesystem::create_directory(dir_ / "nothing");
  const char* saved_path = std::getenv("PATH");
  const std::string path = saved_path ? saved_path : "/usr/bin:/bin";
  struct Case {
    const char* printer;
    std::string search;  // PATH for the program and its printer command
    const char* told;
  };
  const Case cases[] = {
      {"|lp", (dir_ / "nothing").string(), "'Error: lp NOT FOUND Printing Listing'"},
      {"|cat >/dev/null; exit 3", path, "'Error: EXIT STATUS 3 Printing Listing'"},
  };
  for (const Case& c : cases) {
    setenv("VALDERON_PRINTER", c.printer, 1);
    setenv("PATH", c.search.c_str(), 1);
    PtyProgram pty(dir_, VALDERON_BINARY);
    unsetenv("VALDERON_PRINTER");
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until(kMainMenu));
    pty.send("p");
    ASSERT_TRUE(pty.read_until("Report Menu"));
    pty.send("c");
    ASSERT_TRUE(pty.read_until("quit program, Enter"));
    EXPECT_TRUE(pty.screen().shows(c.told)) << c.printer << ": " << pty.screen().row(13);
    pty.send("\r");  // Enter goes on: back in the report menu, then out of it and the program
    pty.send(kCtrlEsc);
    pty.send(kCtrlEsc);
    EXPECT_EQ(pty.wait_exit(), 0) << c.printer;
    expect_restored(pty);
  }
}

// Two stations: the program shows the card table while an import, another station, adds enough
// cards to split the name key's nodes that the program has read. Its locator must then find a
// card of the import: it reads the key anew once the header shows the change.
TEST_F(BinaryPty, TheTableFindsCardsAnotherStationAddedMeanwhile) {
  const std::string header = "lastname,firstname,company,number,year,price,value,scanimage,notes\n";
  {
    std::ofstream first(dir_ / "first.csv");
    first << header << "Baker,Ann,Topps,1,1990,1,1,,\nMills,Bob,Topps,2,1991,1,1,,\n";
    std::ofstream more(dir_ / "more.csv");
    more << header;
    for (int i = 0; i < 400; ++i) more << "Carter" << i << ",Cy,Fleer," << i << ",1980,2,2,,\n";
    more << "Zorn,Zack,Leaf,9,1977,3,3,,\n";
  }
  const std::string db = std::string(VALDERON_DB) + " -C " + dir_.string() + " ";
  ASSERT_EQ(std::system((db + "import " + (dir_ / "first.csv").string() + " 2>/dev/null").c_str()), 0);
  PtyProgram pty(dir_, VALDERON_BINARY);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("b");
  ASSERT_TRUE(pty.read_until_shown("Bob Mills"));
  ASSERT_EQ(std::system((db + "import " + (dir_ / "more.csv").string() + " 2>/dev/null").c_str()), 0);
  pty.send("zo");  // the locator
  ASSERT_TRUE(pty.read_until_shown("Zack Zorn"));
  pty.send("\x1b");
  ASSERT_TRUE(pty.read_until("MAIN MENU"));
  pty.send("q");
  ASSERT_TRUE(pty.read_until("Do You Really Want to Exit? (Y/N)"));
  pty.send("y\r");
  EXPECT_EQ(pty.wait_exit(), 0);
  EXPECT_EQ(output_of(db + "check CARDS2"), "CARDS2: clean\n");
}

}  // namespace
}  // namespace vd
