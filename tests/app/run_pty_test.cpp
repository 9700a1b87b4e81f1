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

#include "platform/terminal.h"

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
  // The terminal was handed over: the program's modes left, the main screen, the cursor shown.
  EXPECT_NE(p.output().find(platform::Terminal::restore_sequence(), started), std::string::npos);
  p.send("card 53\r");
  ASSERT_TRUE(p.read_until_shown("Employ Scanner Program"));
  ASSERT_TRUE(p.settle());  // the rest of the redraw
  EXPECT_NE(p.output().find(platform::Terminal::start_sequence(), prompt), std::string::npos);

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

}  // namespace
}  // namespace vd::app
