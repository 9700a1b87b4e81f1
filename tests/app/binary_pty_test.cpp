// The program in a pseudo-terminal: the bytes it writes for a known screen, keys sent as a
// terminal sends them, and the terminal put back after every kind of end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

using namespace std::chrono_literals;
constexpr auto kPatience = 10s;  // generous: only a hung program takes this long

const std::string kStart = platform::Terminal::start_sequence();
const std::string kLeaveAlternate = "\x1b[?1049l";
// The end of the notice a procedure not built yet shows (the program waits there for a key).
// The main menu's status line message for its first item, shown once the menu waits for a key.
const std::string kMainMenu = "Default Program Configuration";

class Pty {
 public:
  // Runs the program binary, or `body` in a child process, on a new 80 x 25 pseudo-terminal.
  explicit Pty(const std::filesystem::path& dir, std::function<int()> body = nullptr) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      unsetenv("NO_COLOR");
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (body) _exit(body());
      execl(VALDERON_BINARY, "valderon", static_cast<char*>(nullptr));
      _exit(121);
    }
    // The terminal side stays open here, so its modes can be read after the program has gone.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Reads until `text` has been written (true) or patience runs out.
  bool read_until(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (output_.find(text, mark_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
      }
    }
    mark_ = output_.find(text, mark_) + text.size();
    return true;
  }
  // Reads until the screen the bytes make shows `text` (true) or patience runs out. The renderer
  // leaves out cells that show already, so a text need not stand in the bytes as one piece.
  bool read_until_shown(const std::string& text) {
    return wait_for([&] {
      vd::testing::ScreenImage screen;
      screen.feed(output_);
      return screen.shows(text);
    });
  }
  // Reads what the program writes until done() is true (true) or patience runs out.
  bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done())
      if (std::chrono::steady_clock::now() > deadline || (!read_some(20) && exited_)) return false;
    return true;
  }
  // Past the logo at start: drawn once, then again with its prompt after two seconds or a first
  // key; a program already at its prompt gets one key, else two.
  bool pass_logo() {
    const std::string drawn(vd::testing::kLogoDrawn);
    if (!read_until(drawn)) return false;
    while (read_some(20)) {
    }
    if (output_.find(drawn, output_.find(drawn) + 1) == std::string::npos) {
      send(" ");
      if (!read_until(drawn)) return false;
    }
    send(" ");
    return true;
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // Reads until `text` is written (true) or the program has ended (false).
  bool read_until_or_exit(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const size_t at = output_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (exited_ || std::chrono::steady_clock::now() > deadline) return false;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        while (read_some(0)) {
        }
        continue;
      }
      read_some(50);
    }
  }

  // Waits for the program to end, reading what it writes meanwhile; the exit code, or -1 for a
  // program that did not end in time, -2 for one killed by a signal.
  int wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = status_;
    while (!exited_ && waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      read_some(50);
    }
    exited_ = true;
    while (read_some(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  // The terminal's modes now.
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
  size_t mark_ = 0;
};

class BinaryPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-pty-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // After the end: the alternate screen left last, the cursor shown, the keyboard modes reset,
  // and the terminal out of raw mode.
  static void expect_restored(const Pty& pty) {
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
  Pty pty(dir_, [] {
    const char* argv[] = {"valderon"};
    return run_program(1, argv, [] { not_built_notice("CARD_TABLE"); });
  });
  ASSERT_TRUE(pty.read_until(kStart));
  EXPECT_EQ(pty.output().find(kStart), 0u);  // the terminal is set up before anything is drawn
  ASSERT_TRUE(pty.read_until(notice("CARD_TABLE")));
  pty.send("x");
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
}

TEST_F(BinaryPty, QuitAndYesEndTheProgramNormally) {
  Pty pty(dir_);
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
  Pty pty(dir_);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("\x03");  // Ctrl-C is Ctrl-Break
  ASSERT_TRUE(pty.read_until("Press Esc to quit program, Enter to continue"));
  EXPECT_NE(pty.output().find("'Ctrl-Break'"), std::string::npos);
  pty.send("\r");  // Enter goes on: the window goes, the menu waits again
  ASSERT_TRUE(pty.read_until("\x1b[10;16H"));
  pty.send("\x03");
  ASSERT_TRUE(pty.read_until("Press Esc to quit program, Enter to continue"));
  pty.send("\x1b");  // a lone Esc
  EXPECT_EQ(pty.wait_exit(), 0);
  expect_restored(pty);
}

TEST_F(BinaryPty, CtrlEscEndsAsTheTerminalSendsIt) {
  // kitty's disambiguated Ctrl-Esc, and the fallback for terminals without it: Alt-Esc.
  for (const std::string keys : {"\x1b[27;5u", "\x1b\x1b"}) {
    Pty pty(dir_);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until(kMainMenu));
    pty.send(keys);
    EXPECT_EQ(pty.wait_exit(), 0);
    expect_restored(pty);
    EXPECT_EQ(pty.output().find("Do You Really Want"), std::string::npos);  // no exit window
  }
}

TEST_F(BinaryPty, SigtermEndsThroughTheExitRoutine) {
  Pty pty(dir_);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  kill(pty.pid(), SIGTERM);
  EXPECT_EQ(pty.wait_exit(), 128 + SIGTERM);
  expect_restored(pty);
}

TEST_F(BinaryPty, AHaltShowsItsWindowWaitsAndRestores) {
  // The program's own start-up on the terminal, with a main procedure that halts.
  Pty pty(dir_, [] {
    const char* argv[] = {"valderon"};
    return run_program(1, argv, [] { halt("PTY CHECK", 35); });
  });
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

  Pty pty(dir_);
  ASSERT_TRUE(pty.pass_logo());
  ASSERT_TRUE(pty.read_until(kMainMenu));
  pty.send("e");
  ASSERT_TRUE(pty.read_until("Select Export File Type..."));
  pty.send("\r");  // the first item: " Dbase III/Dbase III+ (*.DBF) "
  for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "CARDS.DBF"); ++i) usleep(20000);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "CARDS.DBF"));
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
  Pty pty(dir_);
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
  Pty pty(dir_);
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
  Pty pty(dir_);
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
    Pty pty(dir_);
    unsetenv("VALDERON_PRINTER");
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(pty.pass_logo());
    ASSERT_TRUE(pty.read_until(kMainMenu));
    pty.send("p");
    ASSERT_TRUE(pty.read_until("Report Menu"));
    pty.send("c");
    ASSERT_TRUE(pty.read_until("quit program, Enter"));
    vd::testing::ScreenImage screen;
    screen.feed(pty.output());
    EXPECT_TRUE(screen.shows(c.told)) << c.printer << ": " << screen.row(13);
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
  Pty pty(dir_);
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
