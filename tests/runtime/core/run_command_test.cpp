/*
 * Runs command lines through run and checks what reached the command processor, what came back and
 * what was left changed. The fixture works in a temporary directory with a small script that
 * COMSPEC can name; the script appends the command it was given to a file that the tests read
 * back. Without COMSPEC the shell runs the command. A virtual console and a counting hook show the
 * cursor move and the closing of files, and the tear-down puts the shared settings back for the
 * next test.
 */
#include "runtime/core/run_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-run-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    // Relative names such as processor, out and ran then fall in the temporary directory.
    fs::current_path(root_);
    platform::install_console(&con_);
    // The processor that records what it was given, one line per run.
    std::ofstream("processor") << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> " << (root_ / "seen").string() << "\n";
    chmod("processor", 0755);
    set_run_hooks({[this] { ++closings_; }});
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    set_run_hooks({});
    platform::install_console(nullptr);
    startup_options() = StartupOptions{};
    run_settings().reset();
    error_state().reset();
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  void through_processor() { setenv("COMSPEC", (root_ / "processor").c_str(), 1); }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  platform::VirtualConsole con_;
  fs::path root_, old_;
  int closings_ = 0;
};

TEST_F(Run, TheTextIsTrimmedAndCutTo122) {
  const std::string long_text(300, 'x');
  struct Case {
    std::string given, line;
  } cases[] = {
      {"  SCAN.EXE  /B ", "SCAN.EXE  /B"},
      {"", ""},
      {"     ", ""},
      {long_text, long_text.substr(0, 122)},
      {std::string(200, ' ') + "DIR", "DIR"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_command_line(Value::of_text(c.given)), c.line) << c.given;
  // 253 blanks and DIR make 256 characters; the cut to 255 drops the R before the blanks are
  // trimmed.
  EXPECT_EQ(run_command_line(Value::of_text(std::string(253, ' ') + "DIR")), "DI");  // past 255 first
  EXPECT_EQ(run_command_line(Value::of_long(1959)), "1959");
}

TEST_F(Run, ACommandOf130CharactersRunsWithItsFirst122) {
  through_processor();
  // Five characters and 125 letters make 130; the cut to 122 leaves 117 letters.
  const std::string command = "echo " + std::string(125, 'a');
  EXPECT_EQ(run(Value::of_text(command)), 0);
  EXPECT_EQ(contents("seen"), command.substr(0, 122) + "\n");
}

TEST_F(Run, FilesAreClosedAndTheCursorIsOnRow25First) {
  con_.set_cursor(3, 7);
  EXPECT_EQ(run(Value::of_text("echo $PWD > out")), 0);  // no COMSPEC: the shell
  EXPECT_EQ(contents("out"), root_.string() + "\n");
  EXPECT_EQ(closings_, 1);
  // The console counts rows and columns from 0, so 24 is row 25.
  EXPECT_EQ(con_.cursor_row(), 24);
  EXPECT_EQ(con_.cursor_column(), 0);
}

TEST_F(Run, TheResultWordAndNothingReported) {
  struct Case {
    const char* what;
    const char* comspec;  // nullptr: not set
    std::string command;
    int result;
  } cases[] = {
      {"an exit status", nullptr, "exit 7", 7},
      {"a command not found", nullptr, "NO-SUCH-PROGRAM-HERE 2>/dev/null", 127},
      {"a command processor that cannot start", "/no/such/processor", "touch ran", platform::kNotStarted},
      {"an empty command", nullptr, "   ", platform::kNoReturnCode},
  };
  for (const Case& c : cases) {
    if (c.comspec) setenv("COMSPEC", c.comspec, 1);
    else unsetenv("COMSPEC");
    // An error posted beforehand shows that run neither clears nor replaces it, even when the
    // command fails.
    post_error(35);
    EXPECT_EQ(run(Value::of_text(c.command)), c.result) << c.what;
    EXPECT_EQ(error_code(), 35) << c.what;  // the error code is left as it was
  }
  // When the processor could not start, the command was not handed to the shell instead.
  EXPECT_FALSE(fs::exists("ran"));
  EXPECT_EQ(closings_, 4);  // the files are closed whatever the command
}

TEST_F(Run, AnEmptyCommandStartsNoProcessor) {
  through_processor();
  run(Value::of_text(""));
  EXPECT_FALSE(fs::exists("seen"));
}

TEST_F(Run, TheStartUpSettingsAreAppliedAgain) {
  // B=N turns the beep off, so finding it off after the run shows that the options were applied
  // over the changed setting.
  startup_options().values[kOptionLetters.find('B')] = "N";
  run_settings().beep = true;  // as a command might have left the machine
  run(Value::of_text("true"));
  EXPECT_FALSE(run_settings().beep);
}

}  // namespace
}  // namespace vd
