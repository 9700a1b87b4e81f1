/*
 * Halts the program in many ways and checks what is left in the window, in the log file and in the
 * exit code. A halt ends by throwing ProgramEnd, which the fixture turns into a plain number so
 * that a test can go on and look at the virtual console. The halt state is shared by all halts and
 * is cleared before each test, because a halt that finds its halting flag set shows and logs
 * nothing. Waits for a key are observed through the console's on_empty handler, which records the
 * screen and then supplies Enter.
 */
#include "runtime/screen/halt_window.h"

#include <fstream>
#include <sstream>

#include "runtime/core/halt_log.h"
#include "runtime/screen/keyboard_table.h"
#include "screen_fixture.h"

namespace vd {
namespace {

// A PC key word: scan code 0x1C in the high byte, character 0x0D in the low byte.
constexpr uint16_t kEnterWord = 0x1C0D;

class HaltWindowTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    halt_window_state().reset();
  }
  // Halts and returns the exit code the end carried.
  int halt_with(std::string_view where, int number) {
    try {
      halt_window(where, number);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    // Reached only if the halt returned normally; -1 cannot be mistaken for the expected 255.
    return -1;
  }
  std::string log() const {
    // Opened in binary so that the CR LF pairs are compared as written. A log that does not exist
    // reads as an empty string.
    std::ifstream in(dir_ / "ROZOZEV.DMP", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(HaltWindowTest, ShowsTheWindowCellByCell) {
  fill_screen();
  // This number is not the one on the DOS ERROR line, which is expected to show 0 below.
  error_state().last_dos_error = 2;
  EXPECT_EQ(halt_with("ERROR IN CREATE", 2), 255);
  EXPECT_EQ(error_code(), 72);
  // 61 columns between two corners make 63, so the window spans columns 10 to 72.
  const std::string bar(61, '\xCD'), inside(61, ' ');
  EXPECT_EQ(at(8, 10, 63), "\xC9" + bar + "\xBB");
  EXPECT_EQ(at(19, 10, 63), "\xC8" + bar + "\xBC");
  EXPECT_EQ(at(9, 10, 63), "\xBA" + std::string(25, ' ') + "Program Halt" + std::string(24, ' ') + "\xBA");  // the extra blank on the left
  // Four lines, each written on row 17 and scrolled up: they end on rows 13 to 16.
  const char* rows[] = {"", "", "", "ROZOZEV Version 2.1 Release 2107  6/15/01  2:05 PM", "ERROR IN CREATE",
                        "ERROR CODE:2 FILE NOT FOUND", "DOS ERROR :0", "", ""};
  for (int r = 10; r <= 18; ++r) {
    std::string want = rows[r - 10];
    // Padded to the full text width, so that leftovers after a short line would be noticed in
    // columns 12 to 70.
    want.resize(59, ' ');
    EXPECT_EQ(at(r, 12, 59), want) << "row " << r;
    EXPECT_EQ(at(r, 11, 1), " ") << "row " << r;
    EXPECT_EQ(at(r, 10, 1), "\xBA") << "row " << r;
  }
  for (int r = 8; r <= 19; ++r)
    for (int c = 10; c <= 72; ++c) ASSERT_EQ(colour_at(r, c), 0x4F) << r << "," << c;
  // Beside and below the window the screen is as it was.
  EXPECT_EQ(at(8, 9, 1), "I");
  EXPECT_EQ(at(8, 73, 1), "I");
  EXPECT_EQ(at(20, 10, 1), "U");
  EXPECT_EQ(colour_at(20, 10), 0x17);
}

TEST_F(HaltWindowTest, AppendsTheMessageAndTheMachineToTheLog) {
  error_state().last_dos_error = 5;
  // The second number, 32, is the one the log's DOS ERROR line reports, not the 5.
  platform::dos_fail(platform::DosError{5, 32});
  halt_with("CARDS2.DAT", 64);
  // With the halting flag still set, the second halt would write no entry.
  halt_window_state().reset();
  halt_with("", 1100);
  const std::string text = log();
  const std::string first =
      "ROZOZEV Version 2.1 Release 2107  6/15/01  2:05 PM\r\nCARDS2.DAT\r\nERROR CODE:64 SHARING VIOLATION\r\n"
      "DOS ERROR :32 SHARING VIOLATION\r\nCOMPUTER  :PC-AT 80386 8087\r\nOPER. SYS.:3.30\r\nCONV MEM  :";
  EXPECT_EQ(text.substr(0, first.size()), first);
  // Searching from offset 10 skips the heading at the start of the log and finds that of the
  // second entry.
  const size_t second = text.find("ROZOZEV", 10);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.substr(second - 21, 21), "-------------------\r\n");
  // An empty message still takes up a line, hence two line ends in a row before the error code.
  EXPECT_NE(text.find("\r\n\r\nERROR CODE:1100 ** INTERNAL ERROR **\r\n", second), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 21), "-------------------\r\n");
}

// A closing line end adds no empty line, and neither does a line of exactly 59 characters; 130
// characters split into 59, 59 and 12.
TEST_F(HaltWindowTest, BreaksLinesAtLineFeedsAndAfter59Characters) {
  const std::string sixty(60, 'x');
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  } cases[] = {
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\r\n\r\nCD", {"AB", "", "CD"}},
      {sixty + "\r\n", {std::string(59, 'x'), "x"}},
      {std::string(59, 'y') + "\r\n", {std::string(59, 'y')}},
      {std::string(130, 'z'), {std::string(59, 'z'), std::string(59, 'z'), std::string(12, 'z')}},
  };
  for (const Case& c : cases) EXPECT_EQ(halt_lines(c.message), c.lines) << c.message;
}

// The heading, 17 message lines, the error code and the DOS error make 20 lines, so pauses fall
// after the 8th and the 16th.
TEST_F(HaltWindowTest, TwentyLinesPauseTwice) {
  std::string where;
  for (int i = 1; i <= 17; ++i) where += (i > 1 ? "\n" : "") + std::string("LINE ") + std::to_string(i);
  std::vector<std::string> prompts, last_lines;
  con.on_empty = [&](platform::VirtualConsole& c) {
    // row_text() and substr() count from 0, so this is row 18 from column 29, the place checked
    // with at() below.
    prompts.push_back(c.row_text(17).substr(28, 25));
    last_lines.push_back(c.row_text(15).substr(11, 10));
    c.push_key(kEnterWord);
  };
  EXPECT_EQ(halt_with(where, 35), 255);
  ASSERT_EQ(prompts.size(), 2u);
  for (const std::string& p : prompts) EXPECT_EQ(p, "Press any key to continue");
  // The 8th line is LINE 7 (after the heading), the 16th LINE 15.
  EXPECT_EQ(last_lines[0], "LINE 7    ");
  EXPECT_EQ(last_lines[1], "LINE 15   ");
  EXPECT_EQ(at(18, 29, 25), std::string(25, ' '));  // the prompt is gone again
}

TEST_F(HaltWindowTest, OptionSShowsThePromptWithoutWaiting) {
  run_settings().halt_pauses = false;
  // Eight full lines plus the other three make 11, enough to pass the pause after the 8th.
  std::string where(8 * 59, 'w');
  EXPECT_EQ(halt_with(where, 35), 255);  // no key was scripted: a wait would have thrown
  EXPECT_EQ(at(18, 29, 25), std::string(25, ' '));
}

TEST_F(HaltWindowTest, AtExitShowsTheWindowOnceMoreThenRestoresTheScreen) {
  fill_screen();
  const std::string before = con.screen_text();
  halt_with("X", 35);
  const std::string window = con.screen_text();
  clear_window(0x07);  // whatever happened since, the window comes back
  std::string shown;
  con.on_empty = [&](platform::VirtualConsole& c) {
    shown = c.screen_text();
    c.push_key(kEnterWord);
  };
  halt_window_at_exit();
  std::string expected = window;
  // Each row of the screen text takes 81 characters, 80 cells and a line feed, so this is row 18,
  // column 29.
  expected.replace(17 * 81 + 28, 25, "Press any key to continue");
  for (int r = 7; r < 19; ++r) EXPECT_EQ(shown.substr(r * 81 + 9, 63), expected.substr(r * 81 + 9, 63)) << r;
  EXPECT_EQ(con.screen_text().substr(7 * 81 + 9, 63), std::string(63, 'I'));
  con.on_empty = nullptr;
  halt_window_at_exit();  // only once: a second wait would have thrown
}

TEST_F(HaltWindowTest, AHaltDuringAHaltOpensNoSecondWindow) {
  halt_window_state().halting = true;
  EXPECT_EQ(halt_with("AGAIN", 35), 255);
  EXPECT_EQ(error_code(), 72);
  // Part of the title would show here if a window had been opened.
  EXPECT_EQ(at(9, 35, 12), std::string(12, ' '));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ROZOZEV.DMP"));
}

TEST_F(HaltWindowTest, IsWhatHaltUses) {
  install_halt_window();
  try {
    halt("VIA HALT", 36);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  EXPECT_EQ(at(15, 12, 31), "ERROR CODE:36 INVALID DATA FILE");
  // The handler is global and would otherwise stay in place for later tests.
  set_halt_handler(nullptr);
}

}  // namespace
}  // namespace vd
