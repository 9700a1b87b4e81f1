/*
 * Runs G_OPENFILES on real files in a test directory and checks what it leaves: which of the two
 * files are shared, what stands on row 25, and which stop or halt the user meets. After the first
 * test, each one lets the procedure create the files, closes them, and sets up one trouble, such
 * as a lost key file or a directory in place of the data file, before running it again. Stops and
 * halts that would not end are left through end_program, whose exception run() turns into an exit
 * code; -1 means that the procedure returned.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "tests/app/app_fixture.h"
#include "app/files.h"
#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"
#include "runtime/core/stop.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/open_marker.h"
#include "runtime/screen/video.h"
#include "runtime/screen/video_state.h"
#include "runtime/screen/window.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;

class OpenFiles : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // G_OPENFILES prompts again after every answer, so without the end at the third prompt run()
    // would not return.
    set_stop_prompt([this](std::string_view text) {
      stops.emplace_back(text);
      if (stops.size() == 3) end_program(0);  // the user leaves at the third prompt
    });
  }
  void TearDown() override {
    set_stop_prompt(nullptr);
    AppTest::TearDown();
  }
  // Runs G_OPENFILES; the exit code when it ends the program, else -1.
  int run() {
    try {
      call("G_OPENFILES");
      return -1;
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
  }
  void make_files_then_close() {
    ASSERT_EQ(run(), -1);
    reset_file_engine();
  }
  std::string row25() { return con.row_text(24); }  // rows count from 0 here

  std::vector<std::string> stops;
};

TEST_F(OpenFiles, FirstRunCreatesBothFileSetsAndSharesThem) {
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_TRUE(is_shared(CONFIG2));
  for (const char* f : {"CARDS2.DAT", "CARDS2.K01", "CARDS2.K02", "CARDS2.K03", "CARDS2.MEM", "CONFIG2.DAT", "CONFIG2.K01"})
    EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(row25(), std::string(80, ' '));
}

TEST_F(OpenFiles, AMissingKeyFileIsRebuiltWhenNoOtherStationHasTheFile) {
  make_files_then_close();
  fs::remove("CARDS2.K01");
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(fs::exists("CARDS2.K01"));
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_TRUE(is_shared(CONFIG2));
  EXPECT_EQ(row25(), std::string(80, ' '));
}

// Rebuilding needs the file exclusively, which the other station prevents. The key is queued
// beforehand, as the message waits for one; unlike the message about a mended file, this one still
// stands on row 25 afterwards.
TEST_F(OpenFiles, AnotherStationHoldingTheFileLeavesItClosedAfterAKey) {
  make_files_then_close();
  StationHolding other(CARDS2);
  ASSERT_TRUE(other.sharing());
  fs::remove("CARDS2.K02");
  con.push_key(0x1C0D);  // the keystroke the message waits for
  EXPECT_EQ(run(), -1);
  const std::string msg = "EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR CARDS2";
  EXPECT_EQ(row25(), std::string((80 - msg.size()) / 2, ' ') + msg + std::string(80 - msg.size() - (80 - msg.size()) / 2, ' '));
  EXPECT_EQ(read_attribute(25, 1), 0x70);
  EXPECT_FALSE(is_open(CARDS2));
  EXPECT_FALSE(is_open(CONFIG2));  // not even tried
}

// CARDS2 is opened first, so it is already shared when CONFIG2 fails; in the test above the
// failure comes at CARDS2 and CONFIG2 is not reached.
TEST_F(OpenFiles, TheSameForTheConfigurationFileAloneLeavesTheCardFileShared) {
  make_files_then_close();
  StationHolding other(CONFIG2);
  ASSERT_TRUE(other.sharing());
  fs::remove("CONFIG2.K01");
  con.push_key(0x1C0D);
  EXPECT_EQ(run(), -1);
  EXPECT_NE(row25().find("EXCLUSIVE ACCESS REQUIRED TO REBUILD KEYS FOR CONFIG2"), std::string::npos);
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_FALSE(is_open(CONFIG2));
}

// A station that counted itself in to the card file and never out (the power went) left its keys
// behind: the opening mends the file before it shares it, and row 25 says what was mended until
// a key is pressed; with nothing to mend it goes on without a word.
TEST_F(OpenFiles, AFileNotClosedCleanlyIsMendedWithAWordOnRow25) {
  make_files_then_close();
  ASSERT_EQ(share(CARDS2), 0);
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("Aaron"));
  add(CARDS2);
  reset_file_engine();
  // The order matters: the first pass mends the keys, so the second finds a station that never
  // counted itself out but keys that agree with the records.
  for (bool keys_behind : {true, false}) {
    SCOPED_TRACE(keys_behind ? "keys behind the records" : "nothing out of step");
    ASSERT_EQ(count_in(fs::absolute("CARDS2.DAT").string()), 0);
    if (keys_behind) fs::resize_file("CARDS2.K01", 512);
    std::string shown;
    uint8_t attribute = 0;
    // Called when the program waits for a key and none is queued. The message has to be read here,
    // since row 25 is blank again after the key. With nothing to mend there is no wait and `shown`
    // stays empty.
    con.on_empty = [&](platform::VirtualConsole& c) {
      shown = row25();
      attribute = read_attribute(25, 1);
      c.push_key(0x1C0D);
    };
    EXPECT_EQ(run(), -1);
    // The callback holds references to locals of this pass, so it is taken out before they go.
    con.on_empty = nullptr;
    // The 57 characters leave 23 blanks: (81 - 57) / 2 = 12 on the left and 11 on the right.
    const std::string msg = "CARDS2 WAS NOT CLOSED CLEANLY: KEYS REBUILT - PRESS A KEY";
    if (keys_behind) {
      // Centred as center centres: an odd blank goes to the left.
      EXPECT_EQ(shown, std::string((81 - msg.size()) / 2, ' ') + msg +
                           std::string(80 - msg.size() - (81 - msg.size()) / 2, ' '));
      EXPECT_EQ(attribute, 0x70);
    } else {
      EXPECT_EQ(shown, "") << "no key was waited for";
    }
    EXPECT_EQ(row25(), std::string(80, ' '));
    EXPECT_TRUE(is_shared(CARDS2));
    EXPECT_TRUE(is_shared(CONFIG2));
    EXPECT_EQ(records(CARDS2), 1);
    reset_file_engine();
    // The mending clears the count left behind and the reset takes out this station's own, so no
    // count file remains.
    EXPECT_FALSE(fs::exists("CARDS2.OPN"));
  }
}

TEST_F(OpenFiles, AFileNotClosedCleanlyIsLeftAloneWhileAnotherStationHasIt) {
  make_files_then_close();
  ASSERT_EQ(count_in(fs::absolute("CARDS2.DAT").string()), 0);
  StationHolding other(CARDS2);
  ASSERT_TRUE(other.sharing());
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(row25(), std::string(80, ' '));
  EXPECT_TRUE(is_shared(CARDS2));
  reset_file_engine();
  EXPECT_TRUE(fs::exists("CARDS2.OPN")) << "the count of the station that never closed stays";
}

TEST_F(OpenFiles, AFileOfAnotherFormatHaltsWith36) {
  make_files_then_close();
  { std::ofstream("CARDS2.DAT", std::ios::binary | std::ios::trunc) << "NOT A CARD FILE AT ALL"; }
  int number = 0;
  // end_program throws, so the handler does not return; run() gives back 255, which cannot be
  // mistaken for the 0 of the stop prompt.
  set_halt_handler([&](std::string_view, int n) {
    number = n;
    end_program(255);
  });
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(number, 36);
}

TEST_F(OpenFiles, AReadOnlyCardFileGivesTheEndlessStop) {
  make_files_then_close();
  // A station that may only read the files: a child running as nobody.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // A child, because the change of user cannot be undone and the test program needs its own rights
  // afterwards. It leaves by _exit, which skips the exit work inherited from the parent, and its
  // code tells the outcome: 0 the expected text at the second stop, 90 no change of user, 91
  // another text, 92 the procedure returned.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    std::string seen;
    set_stop_prompt([&](std::string_view text) {
      seen = text;
      static int stops = 0;
      if (++stops == 2) _exit(seen == "'Cannot Share CARDS2 - Error: FILE OPENED READ-ONLY'" ? 0 : 91);
    });
    run();
    _exit(92);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OpenFiles, AnyOtherErrorStopsAgainAndAgain) {
  make_files_then_close();
  fs::remove("CARDS2.DAT");
  fs::create_directory("CARDS2.DAT");  // DOS refuses to open a directory: access denied
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(stops.size(), 3u);
  for (const std::string& s : stops) EXPECT_EQ(s, "'Cannot Share CARDS2 - Error: ACCESS DENIED'");
}

TEST_F(OpenFiles, WithTheStopPromptSuppressedTheProgramHaltsInsteadOfLoopingUnseen) {
  make_files_then_close();
  fs::remove("CARDS2.DAT");
  fs::create_directory("CARDS2.DAT");
  // With this set the prompt from SetUp is not called: the halt handler gets the same text,
  // without the quotes, and `stops` stays empty.
  run_settings().stop_suppressed = true;
  std::string where;
  set_halt_handler([&](std::string_view w, int) {
    where = w;
    end_program(255);
  });
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(where, "Cannot Share CARDS2 - Error: ACCESS DENIED");
  EXPECT_TRUE(stops.empty());
}

}  // namespace
}  // namespace vd::app
