#include "platform/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_error.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-command-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // An executable script.
  static void script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_, old_;
};

TEST_F(Command, TheFirstWordFoundRegardlessOfCaseBecomesItsQuotedPath) {
  fs::create_directories(root_ / "usr local/bin");
  script(root_ / "usr local/bin/scan.sh", "");
  script(root_ / "it's;here", "");
  fs::create_directory(root_ / "pics");
  const std::string up = root_.string();
  struct Case {
    std::string command, line;
  } cases[] = {
      {"USR LOCAL/BIN/SCAN.SH", "USR LOCAL/BIN/SCAN.SH"},  // a blank ends the first word
      {"\"USR LOCAL\"/BIN/SCAN.SH", "\"USR LOCAL\"/BIN/SCAN.SH"},
      {"IT'S;HERE -x 'a b' > OUT", "'" + up + "/it'\\''s;here' -x 'a b' > OUT"},
      {"it's;here", "'" + up + "/it'\\''s;here'"},
      {"PICS", "PICS"},                        // a directory is no program
      {"COPY MODEL.DBF CARDS.DBF", "COPY MODEL.DBF CARDS.DBF"},  // nothing of that name here
      {"echo $HOME", "echo $HOME"},
      {"", ""},
  };
  dos_error_state().reset();
  for (const Case& c : cases) EXPECT_EQ(command_processor_line(c.command), c.line) << c.command;
  EXPECT_EQ(dos_error_state().last_error, 0);  // the look-ups leave nothing behind

  // Through a directory whose name has a blank: the one file, not a word of it.
  fs::current_path(root_ / "usr local");
  EXPECT_EQ(command_processor_line("BIN\\SCAN.SH --batch"), "'" + up + "/usr local/bin/scan.sh' --batch");
}

// A first word without a directory that is no file here is looked for along PATH, regardless
// of case; the current directory comes first, and only executable files count.
TEST_F(Command, AProgramNamedWithoutADirectoryIsFoundAlongPath) {
  fs::create_directories(root_ / "first");
  fs::create_directories(root_ / "second");
  std::ofstream(root_ / "first" / "vdscan") << "not a program";  // not executable: passed over
  script(root_ / "second" / "vdscan", "");
  script(root_ / "second" / "echo", "");  // the shell's own echo stays the shell's
  script(root_ / "second" / "vdhere", "");
  script(root_ / "vdhere", "");
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", ("relative:" + (root_ / "first").string() + ":" + (root_ / "second").string()).c_str(), 1);
  const std::string up = root_.string();
  struct Case {
    std::string command, line;
  } cases[] = {
      {"VDSCAN --batch", "'" + up + "/second/vdscan' --batch"},
      {"vdscan --batch", "vdscan --batch"},       // the shell finds it as it is written
      {"vdhere", "'" + up + "/vdhere'"},          // here before along PATH
      {"./VDSCAN", "./VDSCAN"},                   // a directory given: only there
      {"NOSUCH", "NOSUCH"},
      {"echo $HOME", "echo $HOME"},
  };
  for (const Case& c : cases) EXPECT_EQ(command_processor_line(c.command), c.line) << c.command;
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(Command, TheShellRunsTheLineAndItsStatusIsTheResult) {
  EXPECT_EQ(run_command_processor("echo ran > out; exit 3", nullptr), 3);
  EXPECT_EQ(contents("out"), "ran\n");
  EXPECT_EQ(run_command_processor("true", ""), 0);
  EXPECT_EQ(run_command_processor("kill -TERM $$", nullptr), kNoReturnCode);
}

TEST_F(Command, TheCommandProcessorIsGivenDashCAndTheLine) {
  script(root_ / "processor", "printf '%s|' \"$@\" > seen");
  EXPECT_EQ(run_command_processor("scan --all 'x y'", (root_ / "processor").c_str()), 0);
  EXPECT_EQ(contents("seen"), "-c|scan --all 'x y'|");
  EXPECT_EQ(run_command_processor("true", (root_ / "missing").c_str()), kNotStarted);
}

TEST_F(Command, CtrlCIsForTheCommandWhileItRuns) {
  // A Ctrl-C while the command runs reaches this process too (one process group at the
  // terminal): it is ignored here, and the command still has it at its default.
  EXPECT_EQ(run_command_processor("kill -INT $PPID; echo went on > out", nullptr), 0);
  EXPECT_EQ(contents("out"), "went on\n");
  EXPECT_EQ(run_command_processor("kill -INT $$; echo went on > out2", nullptr), kNoReturnCode);
  EXPECT_FALSE(fs::exists("out2"));
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // as it was before
}

}  // namespace
}  // namespace vd::platform
