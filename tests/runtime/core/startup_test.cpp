/*
 * Runs whole programs through start with a recording main procedure and checks the order of the
 * steps, the exit code and what is left behind. The hooks and the main procedure append to the
 * global seen, so a test reads the list of steps after the run. What the exit routine takes away,
 * such as swap files and the raised handle limit, is noted in seen while main runs. Working
 * directory, handle limit and runtime state belong to the process, so the fixture saves or resets
 * them around a test.
 */
#include "runtime/core/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dos_file.h"
#include "platform/signals.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/stop.h"
#include "runtime/core/virtual_memory.h"

namespace vd {
namespace {

// What the main procedure of a test run saw and did.
struct Seen {
  int calls = 0;
  RunSettings settings;
  rlim_t limit = 0;
  size_t swap_files = 0;
  std::string swap_name;
  int handle = -1;
  std::vector<std::string> steps;
};
Seen seen;
// A negative value lets record_main return by itself; otherwise it ends the program with this
// code.
int end_with = -1;

void record_main() {
  ++seen.calls;
  seen.steps.push_back("main");
  seen.settings = run_settings();
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  seen.limit = lim.rlim_cur;
  seen.swap_files = virtual_memory().areas().size();
  if (seen.swap_files) seen.swap_name = virtual_memory().areas()[0].file_name;
  // Nothing here closes the file: the handle is left for the exit routine.
  platform::dos_create("OPENED.TXT", seen.handle);
  if (end_with >= 0) end_program(end_with);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    end_with = -1;
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/vd-startup-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
    getrlimit(RLIMIT_NOFILE, &limit_);
  }
  void TearDown() override {
    setrlimit(RLIMIT_NOFILE, &limit_);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
    startup_state().reset();
    run_settings().reset();
    error_state().reset();
    set_halt_handler(nullptr);
  }
  StartupConfig config() {
    StartupConfig c;
    c.main_procedure = record_main;
    c.console = &con;
    // The pointer handed out belongs to a string in env, so env must not change while a run may
    // still use it.
    c.environment = [this](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    c.hooks.detect_display = [] { seen.steps.push_back("detect"); };
    // The label depends on halt_pauses, which shows whether the options were already applied when
    // this hook ran.
    c.hooks.initialise = [] { seen.steps.push_back(run_settings().halt_pauses ? "initialise" : "initialise /S"); };
    c.hooks.at_exit = [] { seen.steps.push_back("exit"); };
    return c;
  }
  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "valderon");
    return start(static_cast<int>(args.size()), args.data(), config());
  }
  // Runs with standard output going to a file; returns what was written there.
  std::string run_capturing(std::vector<const char*> args, int& code) {
    // Text already buffered must go to the real output before descriptor 1 is pointed at the file.
    std::fflush(stdout);
    const int saved = dup(1);
    const std::string out = (dir_ / "stdout.txt").string();
    std::FILE* f = std::fopen(out.c_str(), "w");
    dup2(fileno(f), 1);
    code = run(std::move(args));
    dup2(saved, 1);
    close(saved);
    std::fclose(f);
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  platform::VirtualConsole con;
  std::map<std::string, std::string> env;
  std::filesystem::path old_dir_, dir_;
  rlimit limit_{};
};

TEST(CommandTail, JoinsTheArgumentsKeepingBlanksWhole) {
  EXPECT_EQ(command_tail({"/SM", "V=5"}), "/SM V=5");
  EXPECT_EQ(command_tail({"X=a b", "B=N"}), "\"X=a b\" B=N");
  EXPECT_EQ(command_tail({",,5"}), ",,5");
  EXPECT_EQ(command_tail({}), "");
  // A round trip: the blank makes command_tail quote the first argument, and the quotes then
  // protect its comma from the splitter. The 5 goes to V because X is already taken.
  const auto options = read_options(split_command_tail(command_tail({"X=a b,c", "5"})));
  ASSERT_TRUE(options);
  EXPECT_EQ((*options)['X'], "a b,c");
  EXPECT_EQ((*options)['V'], "5");
}

TEST_F(StartupTest, RunsTheStepsInOrderAndEndsWith0) {
  EXPECT_EQ(run({"/SM", "V=5"}), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"detect", "initialise /S", "main", "exit"}));
  EXPECT_FALSE(seen.settings.halt_pauses);
  EXPECT_TRUE(seen.settings.math_errors_halt);
  EXPECT_EQ(seen.settings.blank_delay, 5460);
  EXPECT_TRUE(startup_state().exit_routine_done);
}

TEST_F(StartupTest, NolocksComesFromTheEnvironment) {
  env["NOLOCKS"] = "";
  run({});
  EXPECT_FALSE(seen.settings.numlock_control);
  // NOLOCKS is still set for this second run, and L=Y overrides it.
  run({"L=Y"});
  EXPECT_TRUE(seen.settings.numlock_control);
}

TEST_F(StartupTest, NineteenArgumentsEndWith255AndTheMessage) {
  int code = 0;
  const std::string out = run_capturing({",,,,,,,,,,,,,,,,,,,"}, code);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out, "\r\nToo many arguments on the command line!\r\n");
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(seen.steps.back(), "exit");  // the exit routine still ran
  const std::string eighteen = run_capturing({",,,,,,,,,,,,,,,,,,"}, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(eighteen, "");
}

TEST_F(StartupTest, TheExitRoutineRemovesSwapFilesClosesHandlesAndPutsTheLimitBack) {
  rlimit low = limit_;
  // Starting from 64 tests both halves: main must see at least 255, and the old 64 must be back
  // afterwards.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  env["CLAVM0"] = dir_.string() + ",10";
  EXPECT_EQ(run({}), 0);
  EXPECT_GE(seen.limit, 255u);
  ASSERT_EQ(seen.swap_files, 1u);
  EXPECT_FALSE(std::filesystem::exists(seen.swap_name));
  EXPECT_TRUE(virtual_memory().areas().empty());
  ASSERT_GE(seen.handle, 0);
  EXPECT_NE(platform::dos_close(seen.handle), 0);  // already closed
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, 64u);
}

TEST_F(StartupTest, EveryEndRunsTheExitRoutineOnce) {
  end_with = 7;
  EXPECT_EQ(run({}), 7);
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "exit"), 1);
  // A second call finds the routine already done and adds no second exit.
  run_exit_routine();
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "exit"), 1);

  // The list is emptied because a further start must run the exit routine again, though the run
  // before already did.
  seen = Seen{};
  StartupConfig c = config();
  c.main_procedure = [] { halt("", 35); };
  const char* argv[] = {"valderon"};
  EXPECT_EQ(start(1, argv, c), 255);
  // The error code reads 72 after the run, not the 35 passed to halt.
  EXPECT_EQ(error_code(), 72);
  EXPECT_EQ(seen.steps.back(), "exit");
}

TEST_F(StartupTest, SigtermEndsThroughTheExitRoutine) {
  StartupConfig c = config();
  c.main_procedure = [] {
    seen.steps.push_back("main");
    std::raise(SIGTERM);
    platform::dispatch_pending_signals();  // where the key wait takes it
    seen.steps.push_back("not reached");
  };
  const char* argv[] = {"valderon"};
  // The exit code is 128 plus the signal number; SIGTERM is 15, so this is 143.
  EXPECT_EQ(start(1, argv, c), 128 + SIGTERM);
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"detect", "initialise", "main", "exit"}));
}

}  // namespace
}  // namespace vd
