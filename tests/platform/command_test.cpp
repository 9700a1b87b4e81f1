#include "platform/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A program run by itself: found by a name with a directory without regard to case, or along PATH
// by a name without one; what is there but cannot run is told as what it is.
TEST_F(Command, AProgramIsFoundByItsDirectoryOrAlongPath) {
  fs::create_directories(root_ / "first");
  fs::create_directories(root_ / "second");
  std::ofstream(root_ / "first" / "scan") << "not a program\n";  // found first, cannot run
  script(root_ / "second" / "scan", "");
  script(root_ / "second" / "a b;c", "");
  fs::create_directory(root_ / "second" / "dir");
  script(root_ / "here", "");
  const char* saved = std::getenv("PATH");
  const std::string old_path = saved ? saved : "";
  const std::string search = (root_ / "none").string() + ":" + (root_ / "first").string() + ":" + (root_ / "second").string();
  setenv("PATH", search.c_str(), 1);
  using F = ProgramFile::Found;
  struct Case {
    std::string name;
    F found;
    std::string path;
  } cases[] = {
      {"SCAN", F::file, (root_ / "second" / "scan").string()},
      {"a b;c", F::file, (root_ / "second" / "a b;c").string()},  // one name, blanks and all
      {"DIR", F::not_a_file, (root_ / "second" / "dir").string()},
      {"HERE", F::nothing, ""},  // the current directory is not looked at
      {"FIRST/SCAN", F::not_executable, (root_ / "first" / "scan").string()},
      {"SECOND\\SCAN", F::file, (root_ / "second" / "scan").string()},
      {"./here", F::file, (root_ / "here").string()},
      {"MISSING", F::nothing, ""},
      {"", F::nothing, ""},
  };
  dos_error_state().reset();
  for (const Case& c : cases) {
    const ProgramFile p = find_program(c.name);
    EXPECT_EQ(p.found, c.found) << c.name;
    if (c.found != F::nothing) {
      EXPECT_EQ(p.path, c.path) << c.name;
    }
  }
  EXPECT_EQ(dos_error_state().last_error, 0);
  // Only what lies along PATH: with the file in a directory that is not there, nothing.
  std::ofstream(root_ / "second" / "lonely") << "x";
  chmod((root_ / "second" / "lonely").c_str(), 0644);
  EXPECT_EQ(find_program("LONELY").found, F::not_executable);
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Command, AProgramFileRunsWithNoArguments) {
  script(root_ / "args", "printf '%s|' \"$0\" \"$@\" > seen; exit 4");
  int error = 0;
  EXPECT_EQ(run_program_file((root_ / "args").string(), error), 4);
  EXPECT_EQ(contents("seen"), (root_ / "args").string() + "|");
  // Executable bits on what is no program: the system's refusal, not a shell trying it.
  std::ofstream(root_ / "text") << "echo should not run > ran\n";
  chmod((root_ / "text").c_str(), 0755);
  EXPECT_EQ(run_program_file((root_ / "text").string(), error), kNotStarted);
  EXPECT_EQ(error, ENOEXEC);
  EXPECT_FALSE(fs::exists("ran"));
}

}  // namespace
}  // namespace vd::platform
