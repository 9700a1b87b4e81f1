// Faults a new user met in the program binary itself, each through the path the user takes: the
// program on a pseudo-terminal (or on no terminal at all), its screen read back, its files and its
// dump looked at afterwards.
#include <fcntl.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/pty_program.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using vd::testing::PtyOptions;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kDown = "\x1b[B", kHome = "\x1b[H", kAltEsc = "\x1b\x1b";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Past the logo (its two waits for a key; a program without its logo file shows none) to the
// main menu; false when the program stops before it instead.
bool to_main_menu(PtyProgram& p) {
  const std::string logo(vd::testing::kLogoDrawn);
  const auto stopped = [&] { return p.screen().shows("Cannot Share"); };
  p.wait_for([&] { return p.output().find(logo) != std::string::npos || p.screen().shows(kMainMenu) || stopped(); });
  if (p.output().find(logo) != std::string::npos && !p.pass_logo()) return false;
  p.wait_for([&] { return p.screen().shows(kMainMenu) || stopped(); });
  return p.screen().shows(kMainMenu);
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
    ASSERT_TRUE(p.read_until_gone("BASEBALL CARD DISPLAY TABLE"));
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
    ASSERT_TRUE(p.read_until_gone("Configuration Entry/Edit Form"));
    ASSERT_FALSE(p.screen().shows("Default Configuration"));
    p.send(kAltEsc);
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

TEST_F(BinaryFaults, TheMainMenuBoxIsFilledWithoutAFrame) {
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(to_main_menu(p));
  const std::string top = p.screen().row(12), line = p.screen().row(13), bottom = p.screen().row(19);
  // Rows 12 to 19, columns 20 to 60: the title on row 12, the line across row 13.
  auto cells = [](const std::string& row, int from, int count) {  // UTF-8 cells, 1-based
    std::string out;
    int cell = 0;
    for (size_t i = 0; i < row.size();) {
      const unsigned char c = static_cast<unsigned char>(row[i]);
      const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++cell;
      if (cell >= from && cell < from + count) out += row.substr(i, n);
      i += n;
    }
    return out;
  };
  EXPECT_EQ(cells(top, 20, 16), std::string(16, ' ')) << top;
  EXPECT_EQ(cells(top, 36, 9), "MAIN MENU");
  EXPECT_EQ(cells(top, 45, 16), std::string(16, ' ')) << top;
  std::string dashes;
  for (int i = 0; i < 41; ++i) dashes += "\u2500";
  EXPECT_EQ(cells(line, 20, 41), dashes) << line;
  EXPECT_EQ(cells(bottom, 20, 1), " ");
  EXPECT_EQ(cells(bottom, 60, 1), " ");
  p.send(kAltEsc);
  EXPECT_EQ(p.wait_exit(), 0);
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
  EXPECT_TRUE(p.wait_for([&] { return std::filesystem::exists(dir_ / "CARDS.TXT"); }));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CARDS.DBF"));
}

// The C=Y option turns the endless STOP of G_OPENFILES into a halt; a directory where CONFIG2.DAT
// should be makes its SHARE fail (ACCESS DENIED) after the five CARDS2 files were opened.
TEST_F(BinaryFaults, AHaltWithFilesOpenListsThemInTheDumpAndCentresItsTitle) {
  std::filesystem::create_directory(dir_ / "CONFIG2.DAT");
  PtyProgram p(dir_, VALDERON_BINARY, PtyOptions{{"C=Y"}, 25, 80, nullptr});
  ASSERT_TRUE(p.read_until_shown("Program Halt"));
  ASSERT_TRUE(p.read_until_shown("Press any key to continue"));
  EXPECT_EQ(p.screen().column_of(9, "Program Halt"), 36) << p.screen().row(9);
  EXPECT_EQ(p.screen().column_of(18, "Press any key to continue"), 29);
  p.send("x");
  EXPECT_EQ(p.wait_exit(), 255);
  const std::string dump = read_file(dir_ / "ROZOZEV.DMP");
  EXPECT_NE(dump.find("Cannot Share CONFIG2 - Error: ACCESS DENIED"), std::string::npos) << dump;
  const size_t listed = dump.find("OPEN FILES:\r\n");
  ASSERT_NE(listed, std::string::npos) << dump;
  const std::string section = dump.substr(listed);
  for (const char* name : {"CARDS2.DAT", "CARDS2.MEM", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03"})
    EXPECT_NE(section.find(name), std::string::npos) << name << "\n" << section;
  EXPECT_NE(section.find("  1| "), std::string::npos);
  EXPECT_NE(section.find(" FILE S   /"), std::string::npos) << "the card file, opened shared";
  EXPECT_NE(section.find("  KEY     /"), std::string::npos);
  EXPECT_NE(section.find(" MEMO     /"), std::string::npos);
}

TEST_F(BinaryFaults, ACardFileOfAnotherFormatHaltsWithItInTheDump) {
  std::ofstream(dir_ / "CARDS2.DAT") << std::string(600, 'x');
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.read_until_shown("Press any key to continue"));
  p.send("x");
  EXPECT_EQ(p.wait_exit(), 255);
  const std::string dump = read_file(dir_ / "ROZOZEV.DMP");
  EXPECT_NE(dump.find("ERROR CODE:36 INVALID DATA FILE"), std::string::npos) << dump;
  const size_t listed = dump.find("OPEN FILES:\r\n");
  ASSERT_NE(listed, std::string::npos) << dump;
  EXPECT_NE(dump.find("CARDS2.DAT", listed), std::string::npos) << dump;
}

// Without a terminal the program says so and ends; it makes no file.
TEST_F(BinaryFaults, WithoutATerminalItSaysSoAndEnds) {
  struct Case {
    const char* name;
    bool input_terminal;  // else /dev/null
  };
  for (const Case& c : {Case{"no terminal at all", false}, Case{"output to a file", true}}) {
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    int master = -1, slave = -1;
    if (c.input_terminal) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      const int in = c.input_terminal ? slave : open("/dev/null", O_RDONLY);
      const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err_pipe[1], 2);
      execl(VALDERON_BINARY, "valderon", static_cast<char*>(nullptr));
      _exit(121);
    }
    close(err_pipe[1]);
    if (slave >= 0) close(slave);
    // It must end by itself: a program that waits for ever is ended after the patience.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + PtyProgram::kPatience;
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << c.name << ": still running";
    }
    char buf[512] = {};
    const ssize_t n = read(err_pipe[0], buf, sizeof buf - 1);
    close(err_pipe[0]);
    if (master >= 0) close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.name;
    EXPECT_NE(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).find("needs a terminal"), std::string::npos) << c.name;
    EXPECT_EQ(read_file(dir_ / "out.txt"), "") << c.name;
    std::filesystem::remove(dir_ / "out.txt");
    EXPECT_EQ(files_in_dir(), 0u) << c.name << ": no data file, no dump";
  }
}

TEST_F(BinaryFaults, KeysTypedWhileTheTerminalIsTooSmallDoNothing) {
  PtyProgram p(dir_, VALDERON_BINARY, PtyOptions{{}, 20, 70, nullptr});
  ASSERT_TRUE(p.read_until("80 x 25"));  // the notice
  p.send("q");
  ASSERT_TRUE(p.settle());
  p.send("y\r");
  ASSERT_TRUE(p.settle()) << "the hidden menu quit";
  EXPECT_TRUE(p.screen().shows("80 x 25"));
  p.resize(25, 80);
  ASSERT_TRUE(to_main_menu(p));
  EXPECT_FALSE(p.screen().shows("Do You Really Want to Exit?"));
  p.send("\x03");  // Ctrl-C still raises the break: the STOP prompt
  ASSERT_TRUE(p.read_until_shown("Press Esc to quit program, Enter to continue"));
  p.send("\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

// A directory where nothing can be created (a station without the right to write there).
TEST_F(BinaryFaults, AFirstStartWhereNothingCanBeCreatedStops) {
  chmod(dir_.c_str(), 0555);
  PtyProgram p(dir_, VALDERON_BINARY, PtyOptions{{}, 25, 80, [] {
                 if (setgid(65534) != 0 || setuid(65534) != 0) _exit(122);
               }});
  ASSERT_TRUE(p.read_until_shown("Cannot Share CARDS2 - Error: ")) << p.screen().row(13);
  EXPECT_FALSE(p.screen().shows(kMainMenu));
  p.send("\r");  // going on shows the same stop again: drawn anew, not the screen as it was
  ASSERT_TRUE(p.read_until_drawn("Cannot Share CARDS2 - Error: "));
  EXPECT_TRUE(p.screen().shows("Press Esc to quit program, Enter to continue"));
  EXPECT_FALSE(p.screen().shows(kMainMenu));
  p.send("\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(files_in_dir(), 0u);
}

// Stations started at the same moment on an empty directory all come up on the one set.
TEST_F(BinaryFaults, StationsStartedTogetherAllComeUpOnOneSet) {
  for (int round = 0; round < 4; ++round) {
    std::filesystem::path d = dir_ / std::to_string(round);
    std::filesystem::create_directory(d);
    std::vector<std::unique_ptr<PtyProgram>> stations;
    for (int i = 0; i < 3; ++i) stations.push_back(std::make_unique<PtyProgram>(d, VALDERON_BINARY));
    for (auto& s : stations) {
      ASSERT_TRUE(to_main_menu(*s)) << "round " << round << ": " << s->screen().row(13);
      s->send(kAltEsc);
    }
    for (auto& s : stations) EXPECT_EQ(s->wait_exit(), 0);
  }
}

// A program installed as bin/valderon with its help file and its logo in share/valderon, where
// cmake --install puts them, started elsewhere.
TEST_F(BinaryFaults, AnInstalledProgramFindsItsHelpFileAndLogo) {
  const std::filesystem::path built = VALDERON_BINARY;
  std::filesystem::create_directories(dir_ / "prefix" / "bin");
  std::filesystem::create_directories(dir_ / "prefix" / "share" / "valderon");
  std::filesystem::create_directories(dir_ / "cards");
  std::filesystem::copy_file(built, dir_ / "prefix" / "bin" / "valderon");
  for (const char* file : {"VALDERON.HLP", "KPZ.PCX"})
    std::filesystem::copy_file(built.parent_path() / file, dir_ / "prefix" / "share" / "valderon" / file);
  const std::string installed = (dir_ / "prefix" / "bin" / "valderon").string();
  PtyProgram p(dir_ / "cards", installed.c_str(),
               PtyOptions{{}, 25, 80, [] { unsetenv("PATH"); setenv("VALDERON_GRAPHICS", "symbols", 1); }});
  ASSERT_TRUE(to_main_menu(p));
  EXPECT_EQ(p.output().find("No picture"), std::string::npos) << "the logo was not found";
  p.send("\x1bOP");  // F1
  ASSERT_TRUE(p.read_until_shown("Welcome to VALDERONS")) << p.screen().row(12);
  EXPECT_FALSE(p.screen().shows("No help"));
  p.send("\x1b");
  ASSERT_TRUE(p.read_until_gone("Welcome to VALDERONS"));
  p.send(kAltEsc);
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(BinaryFaults, HelpAndVersionPrintAndTouchNoFile) {
  for (const char* option : {"--help", "-h", "--version"}) {
    const std::string command = std::string("cd ") + dir_.string() + " && " VALDERON_BINARY " " + option +
                                " </dev/null 2>&1";
    FILE* f = popen(command.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[1024];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    EXPECT_EQ(pclose(f), 0) << option;
    if (std::string(option) == "--version") {
      EXPECT_NE(out.find("2.01"), std::string::npos) << out;
    } else {
      for (const char* named : {"Usage: valderon", "V=n", "S=N", "C=Y", "VALDERON_PRINTER", "CLAVM0"})
        EXPECT_NE(out.find(named), std::string::npos) << option << ": " << named << "\n" << out;
    }
    EXPECT_EQ(files_in_dir(), 0u) << option;
  }
}

// Esc-prefixed Meta is asked for, and given back as the terminal reported it.
TEST_F(BinaryFaults, MetaSendsEscWhileTheProgramRunsAndIsGivenBack) {
  for (const bool reported_set : {false, true}) {
    PtyProgram p(dir_, VALDERON_BINARY);
    ASSERT_TRUE(p.read_until("\x1b[?1036h"));
    if (reported_set) p.send("\x1b[?1036;1$y\x1b[?1039;2$y");
    ASSERT_TRUE(to_main_menu(p));
    p.send("\x1b" "q");  // Alt-Q as xterm sends it now: no hot letter
    p.send(kDown);         // and behind it a key the menu shows: the highlight's message
    ASSERT_TRUE(p.read_until_shown("Add/Edit/Delete Card Files")) << "Alt-Q left the menu";
    EXPECT_FALSE(p.screen().shows("Do You Really Want to Exit?"));
    p.send(kAltEsc);
    EXPECT_EQ(p.wait_exit(), 0);
    const std::string tail = p.output().substr(p.output().rfind("\x1b[<u"));
    EXPECT_NE(tail.find(reported_set ? "\x1b[?1036h" : "\x1b[?1036l"), std::string::npos) << reported_set;
    EXPECT_NE(tail.find("\x1b[?1039l"), std::string::npos);
  }
}

}  // namespace
}  // namespace vd
