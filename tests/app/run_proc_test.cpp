// G_RUNPROC and the main menu's scanner item: the command runs with every file closed, the data
// files are shared again afterwards and the screen is as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/files.h"
#include "app/procedures.h"
#include "runtime/core/clear.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "tests/app/app_fixture.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEscWord = 0x011B;
constexpr uint8_t kCtrl = 0x04;

class RunProc : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    unsetenv("COMSPEC");
    call("G_OPENFILES");
    ASSERT_TRUE(is_shared(CARDS2) && is_shared(CONFIG2));
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    AppTest::TearDown();
  }
  static void script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<platform::Cell> cells() const { return {con.cells(), con.cells() + 25 * 80}; }
  static void configure(const std::string& path, const std::string& name) {
    clear(CONFIG2.record, 0);
    CONFIG2.record.set(FIG_PICTUREPATH, Value::of_text("PICS\\"));
    CONFIG2.record.set(FIG_SCANNERPATH, Value::of_text(path));
    CONFIG2.record.set(FIG_SCANNERNAME, Value::of_text(name));
    add(CONFIG2);
    ASSERT_EQ(error_code(), 0);
  }
  // The program from its main procedure: " Scanner Utility " by its hot letter, then Ctrl-Esc.
  // Gives the menu box's title and the status line message at each key wait.
  std::vector<std::string> choose_the_scanner() {
    close_all_files();  // the main procedure opens them
    for (int i = 0; i < 2; ++i) {  // past the logo: a key ends its first wait, another its prompt
      con.push_pause_ms(10);
      con.push_key(' ');
    }
    std::vector<std::string> steps;
    con.on_empty = [&](platform::VirtualConsole& c) {
      steps.push_back(read_characters(12, 36, 9) + "|" + read_characters(25, 35, 30));
      if (steps.size() == 1) c.push_key('s');
      else c.push_key(kEscWord, kCtrl);
    };
    for (int i = 0; i < 2; ++i) {  // past the logo: one key ends its first wait, one its prompt
      con.push_pause_ms(10);
      con.push_key(' ');
    }
    call("VALDERON");
    return steps;
  }
};

TEST_F(RunProc, RunsWithTheFilesClosedThenSharesThemAndRestoresTheScreen) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) con.cell(r, c) = {static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r + c)};
  const auto before = cells();
  // What the program has open while the program runs: it looks at its parent.
  script(dir_ / "look.sh", "ls -l /proc/$PPID/fd > fds");
  call("G_RUNPROC", {Value::of_text((dir_ / "look.sh").string())});
  const std::string fds = contents("fds");
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(fds.find("CARDS2"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("CONFIG2"), std::string::npos) << fds;
  EXPECT_TRUE(is_shared(CARDS2));
  EXPECT_TRUE(is_shared(CONFIG2));
  EXPECT_TRUE(cells() == before);
  EXPECT_EQ(current_screen(), nullptr);
}

// The text is the program's name and nothing else: cut to 50 characters, never read by a command
// processor (COMSPEC is not asked), and a name that is no program is told, with the files shared
// again and the screen as it was.
TEST_F(RunProc, TheNameIsCutTo50AndNoProgramIsTold) {
  std::vector<std::string> stops;
  set_stop_prompt([&](std::string_view text) { stops.emplace_back(text); });
  script(dir_ / "processor", "touch " + (dir_ / "processor-ran").string());
  setenv("COMSPEC", (dir_ / "processor").c_str(), 1);
  const std::string fifty = (dir_ / "s").string() + std::string(50 - (dir_ / "s").string().size(), 'x');
  script(fifty, "touch " + (dir_ / "ran").string());
  call("G_RUNPROC", {Value::of_text(fifty + "yyyy")});
  EXPECT_TRUE(fs::exists(dir_ / "ran"));
  EXPECT_TRUE(stops.empty());
  EXPECT_TRUE(is_shared(CARDS2) && is_shared(CONFIG2));
  struct Case {
    std::string name, told;  // told: the STOP text, empty for none
  } cases[] = {
      {"SCAN.EXE --batch", "'Cannot run SCAN.EXE --batch: NOT FOUND'"},
      {"echo $HOME > x", "'Cannot run echo $HOME > x: NOT FOUND'"},
      // A long name gives up its start, so that the text reads whole between the quotes.
      {"/NO/SUCH/DIRECTORY/AT/ALL/SCAN.SH", "'Cannot run ...TORY/AT/ALL/SCAN.SH: NOT FOUND'"},
      {"", ""},  // nothing configured: nothing runs, nothing is said
  };
  for (const Case& c : cases) {
    stops.clear();
    const auto before = cells();
    call("G_RUNPROC", {Value::of_text(c.name)});
    EXPECT_EQ(stops, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told}) << c.name;
    EXPECT_TRUE(is_shared(CARDS2) && is_shared(CONFIG2)) << c.name;
    EXPECT_TRUE(cells() == before) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "processor-ran"));
  set_stop_prompt(nullptr);
}

// The scanner item of the main menu, end to end: configuration record 1 names a script in this
// directory by a path in capitals; it runs, and the main menu is back with the files shared.
TEST_F(RunProc, TheScannerItemRunsTheConfiguredProgram) {
  std::string upper = dir_.string() + "/";
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  ASSERT_LE(upper.size(), 20u);
  script(dir_ / "scan.sh", "echo scanned > \"$PWD/scanned\"");
  configure(upper, "SCAN.SH");
  const std::vector<std::string> steps = choose_the_scanner();
  EXPECT_EQ(contents("scanned"), "scanned\n");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "MAIN MENU|Employ Scanner Program        ");  // the menu waits again on its item
}

TEST_F(RunProc, AScannerPathWithoutItsSeparatorRunsBothAsOneName) {
  fs::create_directories(dir_ / "sub" / "bin");
  script(dir_ / "sub" / "bin" / "scan.sh", "touch wrong");
  script(dir_ / "sub" / "binscan.sh", "touch right");
  configure("SUB/BIN", "SCAN.SH");
  choose_the_scanner();
  EXPECT_TRUE(fs::exists("right"));
  EXPECT_FALSE(fs::exists("wrong"));
}

}  // namespace
}  // namespace vd::app
