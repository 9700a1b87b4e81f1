// CONVERT_ASC on the virtual console in a temporary directory: CARDS.TXT byte for byte, its
// screen cell by cell, one copy after two runs, and a file that cannot be written told through
// the stop prompt with the CARDS.TXT of before left whole.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "runtime/core/stop.h"
#include "runtime/screen/video.h"
#include "tests/app/app_fixture.h"
#include "tests/app/card_set.h"

namespace vd::app {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two lines every CARDS.TXT begins with.
const std::string kHeading =
    "Last Name           First Name     Card Company        Number  Year      Value\r\n" + std::string(80, '-') + "\r\n";

class TextExport : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    set_stop_prompt([this](std::string_view text) {
      stops.emplace_back(text);
      for (int r = 1; r <= 25; ++r) screen.push_back(read_characters(r, 1, 80));
      for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) colours.push_back(read_attribute(r, c));
    });
  }
  void TearDown() override {
    set_stop_prompt(nullptr);
    AppTest::TearDown();
  }
  std::string exported() { return slurp(dir_ / "CARDS.TXT"); }

  std::vector<std::string> stops, screen;
  std::vector<uint8_t> colours;
};

TEST_F(TextExport, AnEmptySetGivesTheTwoHeadingLines) {
  make_card_set({});
  call("CONVERT_ASC");
  EXPECT_EQ(exported(), kHeading);
  EXPECT_TRUE(stops.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CARDS.$$$"));
}

TEST_F(TextExport, CardsInNameOrderInFixedColumnsWrittenOnceEachRun) {
  make_card_set({{"Ripken", "Cal", "Topps", "21", 1982, 1, 12.5},
                 {"Abcdefghijklmnopqrst", "Bo", "Fleer", "7", 1989, 2, 100},
                 {"", "", "Donruss", "9", 0, 3, 4},  // in no name key: not exported
                 {"Zeile", "", "", "", 0, 0, 0}});
  const std::string expected = kHeading +
                               "Abcdefghijklmnopqrst" "Bo             " "Fleer               " "7       " "1989      " "100\r\n"
                               "Ripken              " "Cal            " "Topps               " "21      " "1982      " "12.5\r\n"
                               "Zeile                                                          " "0         " "0\r\n";
  call("CONVERT_ASC");
  EXPECT_EQ(exported(), expected);
  call("CONVERT_ASC");
  EXPECT_EQ(exported(), expected);  // replaced, not added to
  EXPECT_TRUE(stops.empty());
}

TEST_F(TextExport, NumbersAreWrittenByRuleG) {
  const std::pair<double, const char*> values[] = {
      {-5.25, "-5.25"}, {0.05, "0.05"}, {1234567.5, "1234567.5"}, {-0.0, "0"}, {99999.99, "99999.99"}, {7, "7"}};
  std::vector<TestCard> cards;
  for (size_t i = 0; i < std::size(values); ++i)
    cards.push_back({"Card" + std::to_string(i), "", "", "", 1900 + static_cast<int>(i), 0, values[i].first});
  make_card_set(cards);
  call("CONVERT_ASC");
  const std::string text = exported();
  for (size_t i = 0; i < std::size(values); ++i) {
    const std::string line = "Card" + std::to_string(i) + std::string(58, ' ') + std::to_string(1900 + i) + "      " +
                             values[i].second + "\r\n";
    EXPECT_NE(text.find("\n" + line), std::string::npos) << values[i].second;
  }
}

// Runs f in a child process that has given up root for nobody; returns f's result.
template <typename F>
int as_nobody(F f) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 201;
}

TEST_F(TextExport, AReadOnlyDirectoryIsToldAndTheOldFileStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  make_card_set({{"Ripken", "Cal", "Topps", "21", 1982, 1, 12.5}});
  close(CARDS2);
  std::ofstream(dir_ / "CARDS.TXT") << "OLD";
  // The files may be written by anyone, the directory only by root.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) chmod(entry.path().c_str(), 0666);
  chmod(dir_.c_str(), 0755);
  const int told = as_nobody([this] {
    if (share(CARDS2) != 0 && open(CARDS2) != 0) return 100;
    call("CONVERT_ASC");
    return stops == std::vector<std::string>{"'Error: ACCESS DENIED Writing CARDS.TXT'"} ? 0 : 101;
  });
  EXPECT_EQ(told, 0);
  EXPECT_EQ(exported(), "OLD");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CARDS.$$$"));
}

TEST_F(TextExport, TheScreenStaysUpWhileTheFileIsWrittenAndAFailureIsToldThere) {
  make_card_set({{"Ripken", "Cal", "Topps", "21", 1982, 1, 12.5}});
  std::ofstream(dir_ / "CARDS.TXT") << "OLD";
  std::filesystem::create_directory(dir_ / "CARDS.$$$");  // the work file cannot be created
  call("CONVERT_ASC");
  ASSERT_EQ(stops, (std::vector<std::string>{"'Error: ACCESS DENIED Writing CARDS.TXT'"}));
  EXPECT_EQ(exported(), "OLD");
  ASSERT_EQ(screen.size(), 25u);
  // The box, its texts and its shadow.
  EXPECT_EQ(screen[12].substr(29, 21), "\xD6" + std::string(19, '\xC4') + "\xB7");
  EXPECT_EQ(screen[17].substr(29, 21), "\xD3" + std::string(19, '\xC4') + "\xBD");
  EXPECT_EQ(screen[13].substr(29, 21), "\xBA      Copying      \xBA");
  EXPECT_EQ(screen[14].substr(35, 9), "CARDS.TXT");
  EXPECT_EQ(screen[16].substr(35, 10), "WORKING...");
  const auto colour = [&](int row, int column) { return colours[static_cast<size_t>((row - 1) * 80 + column - 1)]; };
  // Every cell: the box yellow on magenta, WORKING... on its paint, the shadow black, the rest
  // light cyan on red and blank.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const bool in_box = r >= 13 && r <= 18 && c >= 30 && c <= 50;
      const bool shadow = (c >= 51 && c <= 52 && r >= 14 && r <= 19) || (r == 19 && c >= 32 && c <= 50);
      uint8_t want = in_box ? 0x5E : shadow ? 0x00 : 0x4B;
      if (r == 17 && c >= 36 && c <= 45) want = 0xDB;
      EXPECT_EQ(colour(r, c), want) << r << "," << c;
      if (!in_box) {
        EXPECT_EQ(screen[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)], ' ') << r << "," << c;
      }
    }
}

}  // namespace
}  // namespace vd::app
