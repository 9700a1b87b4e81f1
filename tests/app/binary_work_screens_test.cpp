// What the terminal shows while the program works, in the program binary on a pseudo-terminal:
// the export screens while a large collection is written, the dBASE export's screen under the
// STOP window when it fails, and the cleared screen the scanner program gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// The harness first: its calls of the system's close and read are made before the file
// statements of the same names are declared.
#include "tests/support/pty_program.h"

#include "app/files.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"

namespace vd::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vd::testing::PtyOptions;
using vd::testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";
const std::string kCtrlEsc = "\x1b[27;5u";  // as kitty sends it: out of a menu at once

// n cards written in dir by this process, as one station adding them with its commits held
// back; the files are closed before the program starts.
void write_cards(const fs::path& dir, int n) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  create(CARDS2);
  defer_commits(true);
  for (int i = 0; i < n; ++i) {
    CARDS2.clear();
    assign(CARDS2.field(CAR_LASTNAME), Value::of_text("Player" + std::to_string(i)));
    assign(CARDS2.field(CAR_FIRSTNAME), Value::of_text("Hank"));
    assign(CARDS2.field(CAR_COMPANY), Value::of_text("Topps"));
    assign(CARDS2.field(CAR_YEAR), Value::of_long(1950 + i % 50));
    assign(CARDS2.field(CAR_VALUE), Value::of_real(12.5));
    add(CARDS2);
  }
  commit_deferred();
  defer_commits(false);
  close(CARDS2);
  reset_file_engine();
  CARDS2.clear();
  fs::current_path(old);
}

class WorkScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-work-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A collection large enough that writing it takes a visible time: the export's screen is on the
// terminal while the file is still being written (each export makes its file under another name
// and gives it its own only when every card is in).
TEST_F(WorkScreens, TheExportScreenIsShownWhileTheFileIsWritten) {
  write_cards(dir_, 100'000);
  struct Case {
    const char* item;  // the export menu's hot letter
    const char* shown;
    const char* file;
  };
  for (const Case& c : {Case{"d", "CARDS.DBF", "CARDS.DBF"}, Case{"a", "CARDS.TXT", "CARDS.TXT"}}) {
    PtyProgram p(dir_, VALDERON_BINARY);
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
    p.send("e");
    ASSERT_TRUE(p.read_until_shown("Select Export File Type..."));
    p.send(c.item);
    ASSERT_TRUE(p.read_until_shown("WORKING...")) << c.file << ": " << p.screen().row(17);
    EXPECT_FALSE(fs::exists(dir_ / c.file)) << c.file << " was complete before its screen showed";
    EXPECT_TRUE(p.screen().shows("Copying"));
    EXPECT_TRUE(p.screen().shows(c.shown));
    // The export ends by itself and the menu comes back.
    ASSERT_TRUE(p.read_until_shown("Select Export File Type...")) << c.file;
    EXPECT_TRUE(p.read_until_gone("WORKING...")) << c.file;
    EXPECT_TRUE(fs::exists(dir_ / c.file));
    p.send(kCtrlEsc + kCtrlEsc);  // out of the export menu and the program
    EXPECT_EQ(p.wait_exit(), 0) << c.file;
  }
}

// A directory where CARDS.DBF should go: the copy fails, and the STOP window stands over the
// export's screen drawn whole, its text whole between its quotes.
TEST_F(WorkScreens, AFailedDbaseExportShowsItsWholeScreenUnderTheStop) {
  write_cards(dir_, 3);
  fs::create_directory(dir_ / "CARDS.DBF");
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("e");
  ASSERT_TRUE(p.read_until_shown("Select Export File Type..."));
  p.send("d");
  ASSERT_TRUE(p.read_until_shown("Press Esc to quit program, Enter to continue"));
  EXPECT_TRUE(p.screen().shows("'Cannot Write CARDS.DBF: ACCESS DENIED'")) << p.screen().row(13);
  // Rows 17 and 18 of the box show below the window: its sides, the blinking text, its bottom.
  const std::string row17 = p.screen().row(17), row18 = p.screen().row(18);
  EXPECT_EQ(p.screen().column_of(17, "WORKING..."), 36) << row17;
  EXPECT_NE(row17.find("\u2551     WORKING...    \u2551"), std::string::npos) << row17;
  std::string bottom = "\u255A";
  for (int i = 0; i < 19; ++i) bottom += "\u2550";
  bottom += "\u255D";
  EXPECT_NE(row18.find(bottom), std::string::npos) << row18;
  p.send("\r");  // Enter goes on: the export menu again
  ASSERT_TRUE(p.read_until_shown("Select Export File Type..."));
  p.send(kCtrlEsc + kCtrlEsc);
  EXPECT_EQ(p.wait_exit(), 0);
}

// The scanner program writes where the cursor is: on a screen the program has cleared, at the
// start of the bottom line, and not on the terminal's main screen with the shell's lines. The
// terminal's main screen is left to the user as it was, so the program's own screen stays up
// (the alternate screen is not left) while the scanner runs.
TEST_F(WorkScreens, TheScannerWritesOnAClearedScreenFromTheBottomLine) {
  std::ofstream(dir_ / "scan.sh") << "#!/bin/sh\nprintf SCANNING\nread line\n";
  chmod((dir_ / "scan.sh").c_str(), 0755);
  {
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    create(CONFIG2);
    CONFIG2.clear();
    assign(CONFIG2.field(FIG_SCANNERPATH), Value::of_text(dir_.string() + "/"));
    assign(CONFIG2.field(FIG_SCANNERNAME), Value::of_text("scan.sh"));
    add(CONFIG2);
    close(CONFIG2);
    reset_file_engine();
    CONFIG2.clear();
    fs::current_path(old);
  }
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  const size_t before = p.output().size();
  p.send("s");
  ASSERT_TRUE(p.read_until("SCANNING"));
  const std::string handed = p.output().substr(before);
  EXPECT_EQ(handed.find("\x1b[?1049l"), std::string::npos) << "the main screen was shown to the scanner";
  EXPECT_EQ(p.screen().column_of(25, "SCANNING"), 1) << p.screen().row(25);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(p.screen().row(r), std::string(80, ' ')) << r;
  p.send("\r");
  ASSERT_TRUE(p.read_until_shown("Employ Scanner Program"));
  EXPECT_TRUE(p.screen().shows("MAIN MENU"));
  p.send(kCtrlEsc);
  EXPECT_EQ(p.wait_exit(), 0);
  // At the end the main screen is given back, as it was before the program started.
  EXPECT_NE(p.output().find("\x1b[?1049l", before), std::string::npos);
}

}  // namespace
}  // namespace vd::app
