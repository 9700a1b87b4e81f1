// The configuration form and the scanner item in the program binary on a pseudo-terminal: the
// outside program gets the terminal as an ordinary one (it can read a line typed to it), and the
// program takes it back with its screen as it was and its data files open again.
#include "tests/support/pty_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/files.h"
#include "platform/terminal.h"
#include "runtime/files/file_statements.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The files this process has open, by their link targets in /proc.
std::string open_files_of(pid_t pid) {
  std::string names;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    names += fs::read_symlink(fd.path(), ec).string() + "\n";
  }
  return names;
}

// Configuration record 1 written by this process: a scanner path and name as a file can hold
// them (the form would have put them in capitals); the files are closed before the program runs.
void configure(const fs::path& dir, const std::string& path, const std::string& name) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  for (const char* f : {"CONFIG2.DAT", "CONFIG2.K01"}) fs::remove(f);
  create(CONFIG2);
  CONFIG2.clear();
  assign(CONFIG2.field(FIG_SCANNERPATH), Value::of_text(path));
  assign(CONFIG2.field(FIG_SCANNERNAME), Value::of_text(name));
  add(CONFIG2);
  close(CONFIG2);
  reset_file_engine();
  CONFIG2.clear();
  fs::current_path(old);
}

void script(const fs::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  chmod(p.c_str(), 0755);
}

class RunPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-run-XXXXXX";  // short: the path goes into a 20-character field
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// The user sets the scanner in the configuration form, typing the paths as this host has them,
// then runs it from the main menu.
TEST_F(RunPty, TheScannerProgramUsesTheTerminalAndTheMenuComesBack) {
  std::ofstream(dir_ / "scan.sh") << "#!/bin/sh\n"
                                     "stty -a > modes\n"
                                     "ls -l /proc/$PPID/fd > fds\n"
                                     "printf 'Name of the scan: '\n"
                                     "read line\n"
                                     "echo \"$line\" > got\n";
  chmod((dir_ / "scan.sh").c_str(), 0755);

  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("c");  // " Configuration ": an empty file opens the form for an add at once
  ASSERT_TRUE(p.read_until_shown("Configuration Entry/Edit Form"));
  p.send("pcx/\r" + dir_.string() + "/\rscan.sh\r");  // in small letters; stored in capitals
  ASSERT_TRUE(p.read_until_shown("SCAN.SH"));  // the table shows the record written
  p.send("\x1b");                              // Esc: back to the main menu
  ASSERT_TRUE(p.read_until_gone("Default Configuration"));
  ASSERT_TRUE(p.settle());  // the whole menu drawn
  std::string before[24];
  for (int r = 1; r <= 24; ++r) before[r - 1] = p.screen().row(r);
  const size_t started = p.output().size();
  p.send("s");
  ASSERT_TRUE(p.read_until("Name of the scan: "));
  const size_t prompt = p.output().size();
  // The terminal was handed over: the program's modes left, the cursor shown, on the program's
  // screen (the user's main screen is not shown).
  EXPECT_NE(p.output().find(platform::Terminal::lend_sequence(), started), std::string::npos);
  EXPECT_EQ(p.output().find("\x1b[?1049l", started), std::string::npos);
  p.send("card 53\r");
  ASSERT_TRUE(p.read_until_shown("Employ Scanner Program"));
  ASSERT_TRUE(p.settle());  // the rest of the redraw
  EXPECT_NE(p.output().find(platform::Terminal::take_back_sequence(), prompt), std::string::npos);

  // The program drew its screen again, as it was (the highlight moved, its characters did not).
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(p.screen().row(r), before[r - 1]) << r;
  // The program read the line in cooked mode, with its data files closed.
  EXPECT_EQ(contents(dir_ / "got"), "card 53\n");
  const std::string modes = contents(dir_ / "modes");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_EQ(contents(dir_ / "fds").find("CARDS2.DAT"), std::string::npos);
  // ... and has both sets open again.
  const std::string open_now = open_files_of(p.pid());
  EXPECT_NE(open_now.find("/CARDS2.DAT"), std::string::npos) << open_now;
  EXPECT_NE(open_now.find("/CONFIG2.DAT"), std::string::npos) << open_now;

  p.send("q");
  ASSERT_TRUE(p.read_until_shown("Do You Really Want to Exit? (Y/N)"));
  p.send("y\r");
  EXPECT_EQ(p.wait_exit(), 0);
}

// The scanner's directory typed without its final separator gets a "/", and a blank one stays
// blank, so that a program named without a directory is found along PATH (as scanimage is),
// without regard to the case the form stored its name in.
TEST_F(RunPty, AScannerPathGetsASlashAndABlankOneFindsTheProgramAlongPath) {
  struct Case {
    const char* name;
    std::string directory;            // where the script is, below the collection
    std::string typed_path, kept_path;  // the Scanner Path as typed and as the table shows it
  };
  const Case cases[] = {
      {"a directory typed without its separator", "tools", "tools", "TOOLS/"},
      {"no directory: along PATH", "on-path", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path here = dir_ / c.directory;  // a collection of its own for each case, the script in it
    fs::create_directories(here / c.directory);
    std::ofstream(here / c.directory / "vdscan") << "#!/bin/sh\necho ran > got\n";
    chmod((here / c.directory / "vdscan").c_str(), 0755);
    testing::PtyOptions options;
    const std::string path = (here / "on-path").string() + ":" + std::getenv("PATH");
    options.in_child = [path] { setenv("PATH", path.c_str(), 1); };
    PtyProgram p(here, VALDERON_BINARY, options);
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
    p.send("c");  // an empty file opens the form for an add at once
    ASSERT_TRUE(p.read_until_shown("Configuration Entry/Edit Form"));
    p.send("pcx\r" + c.typed_path + "\rvdscan\r");
    ASSERT_TRUE(p.read_until_shown("VDSCAN"));  // the table shows the record written
    // The Scanner Path at row 8, column 18 of the table's window (row 8, column 1).
    EXPECT_EQ(p.screen().text_at(15, 18, 20), c.kept_path + std::string(20 - c.kept_path.size(), ' '));
    p.send("\x1b");  // back to the main menu
    for (int i = 0; i < 200 && p.screen().shows("Default Configuration"); ++i) p.read_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(p.screen().shows("Default Configuration"));
    p.send("s");  // " Scanner Utility "
    for (int i = 0; i < 200 && !fs::exists(here / "got"); ++i) p.read_for(std::chrono::milliseconds(50));
    EXPECT_EQ(contents(here / "got"), "ran\n");
    ASSERT_TRUE(p.read_until_shown("Employ Scanner Program"));
    p.send("\x1b\x1b");
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

// The scanner is the one program the configuration names, run by its file: no shell reads the
// name, a name without a directory is found along PATH (without regard to case, as the form
// stores names in capitals), and a name that is no program is told at the STOP prompt.
TEST_F(RunPty, TheScannerIsTheOneProgramItsNameNames) {
  fs::create_directory(dir_ / "bin");
  script(dir_ / "bin" / "true;touch pwned", "echo ran > ran");
  script(dir_ / "bin" / "scan.sh", "echo scanned > scanned");
  std::ofstream(dir_ / "notes.txt") << "not a program\n";
  const std::string bin = (dir_ / "bin").string();
  struct Case {
    const char* what;
    std::string path, name, search;  // search: PATH for the program
    std::string told;                // the end of the STOP text; empty: the program ran
    const char* made;                // the file the program made
  };
  const Case cases[] = {
      {"a command line as the name", "", "true;touch pwned", "/usr/bin:/bin", "true;touch pwned: NOT FOUND'", nullptr},
      {"a program of that exact name", "", "true;touch pwned", bin, "", "ran"},
      {"a name along PATH", "", "SCAN.SH", "/no/such/dir:" + bin, "", "scanned"},
      {"a file that is no program", dir_.string() + "/", "notes.txt", "/usr/bin:/bin", "notes.txt: NOT EXECUTABLE'", nullptr},
      {"a directory", dir_.string() + "/", "bin", "/usr/bin:/bin", "/bin: NOT A FILE'", nullptr},
  };
  for (const Case& c : cases) {
    for (const char* f : {"ran", "scanned", "pwned"}) fs::remove(dir_ / f);
    configure(dir_, c.path, c.name);
    const std::string search = c.search;
    PtyProgram p(dir_, VALDERON_BINARY, vd::testing::PtyOptions{{}, 25, 80, [search] { setenv("PATH", search.c_str(), 1); }});
    ASSERT_TRUE(p.pass_logo()) << c.what;
    ASSERT_TRUE(p.read_until_shown(kMainMenu)) << c.what;
    p.send("s");
    if (c.told.empty()) {
      // The program ran (its file is there) and the menu took the terminal back.
      ASSERT_TRUE(p.wait_for([&] { return fs::exists(dir_ / c.made); })) << c.what;
      ASSERT_TRUE(p.settle()) << c.what;
      ASSERT_TRUE(p.screen().shows("Employ Scanner Program")) << c.what;
      EXPECT_TRUE(fs::exists(dir_ / c.made)) << c.what;
      EXPECT_FALSE(p.screen().shows("Cannot run")) << c.what;
    } else {
      ASSERT_TRUE(p.read_until_shown("Press Esc to quit program, Enter to continue")) << c.what;
      const std::string row = p.screen().row(13);
      EXPECT_NE(row.find("'Cannot run "), std::string::npos) << c.what << ": " << row;
      EXPECT_NE(row.find(c.told), std::string::npos) << c.what << ": " << row;
      p.send("\r");
      ASSERT_TRUE(p.read_until_shown("Employ Scanner Program")) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir_ / "pwned")) << c.what;
    p.send("\x1b[27;5u");  // Ctrl-Esc
    EXPECT_EQ(p.wait_exit(), 0) << c.what;
  }
}

}  // namespace
}  // namespace vd::app
