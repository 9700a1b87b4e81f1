// The picture viewer in the program itself on a pseudo-terminal: Alt-G on the second card of the
// table shows that card's picture and details, a key goes back to the table; as symbols with
// real text (a terminal that says nothing of pictures), and as kitty images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/pcx_builder.h"
#include "tests/support/pty_program.h"

namespace vd {
namespace {

using testing::PtyProgram;

class BinaryPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-pics-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ / "cards.csv") << "lastname,firstname,company,number,year,price,value,scanimage,notes\n"
                                         "Aaron,Hank,Bowman,170,1954,7.25,300,AARON.PCX,\n"
                                         "Mays,Willie,Topps,244,1959,12.50,150,MAYS.PCX,\n";
    const std::filesystem::path db = std::filesystem::path(VALDERON_BINARY).parent_path() / "valderon-db";
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && '" + db.string() + "' import cards.csv >/dev/null 2>&1").c_str()), 0);
    // Willie Mays's scan, red all over, in lower case as a Linux scanner names it.
    std::vector<uint8_t> lines(40 * 56 * 3, 0);
    for (int y = 0; y < 56; ++y)
      for (int x = 0; x < 40; ++x) lines[static_cast<size_t>(y * 3) * 40 + x] = 0xFF;
    const std::vector<uint8_t> pcx = testing::make_pcx({5, 8, 3, 40, 56, 40}, lines);
    std::ofstream(dir_ / "mays.pcx", std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()), long(pcx.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static int row_of(const testing::ScreenImage& s, const char* text) {
    for (int r = 1; r <= testing::ScreenImage::kRows; ++r)
      if (s.column_of(r, text)) return r;
    return 0;
  }
  // From the start to the second card of the table, and Alt-G on it.
  static void show_second_card(PtyProgram& p) {
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    p.send("\x1b[B\r");  // " Baseball  Cards "
    ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
    // The first card's name has the highlight's colour; Down moves it to the second card.
    ASSERT_TRUE(p.read_until_shown("Willie Mays"));
    ASSERT_TRUE(p.settle());  // the page drawn whole, the highlight on it
    const int first = row_of(p.screen(), "Hank Aaron"), second = row_of(p.screen(), "Willie Mays");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const std::string bar = p.screen().at(first, 20).bg;
    ASSERT_NE(p.screen().at(second, 20).bg, bar);
    p.send("\x1b[B");  // the second card
    ASSERT_TRUE(p.wait_for([&] { return p.screen().at(second, 20).bg == bar && p.screen().at(first, 20).bg != bar; }));
    p.send("\x1bg");  // Alt-G
    ASSERT_TRUE(p.read_until(std::string(testing::kLogoDrawn)));
  }
  std::filesystem::path dir_;
};

TEST_F(BinaryPictures, AltGShowsTheSecondCardAsSymbolsWithItsDetailsAsTextAndAKeyGoesBack) {
  PtyProgram p(dir_, VALDERON_BINARY);
  show_second_card(p);
  for (const char* text : {"Valderon Card Viewer", "Willie Mays", "Company:  Topps", "Number:  244", "Year:  1959",
                           "Cost:  $12.5", "Value:  $150"})
    EXPECT_TRUE(p.read_until_shown(text)) << text;
  EXPECT_FALSE(p.screen().shows("No picture"));
  ASSERT_TRUE(p.read_until_shown("--Press Any Key to Continue--"));
  // The red scan fills the picture's box on the left, in the 16 colours (this terminal said
  // nothing of 24 bits); nothing else on the screen is red.
  const auto red = [](const testing::TerminalScreen::Cell& c) {
    return (c.ch == U' ' && c.bg == "41") || (c.ch == U'\u2588' && c.fg == "31");
  };
  int outside = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const bool inside = r >= 10 && r <= 23 && c >= 3 && c <= 28;
      if (inside) EXPECT_TRUE(red(p.screen().at(r, c))) << r << "," << c << ": " << p.screen().row(r);
      else if (red(p.screen().at(r, c)) && (c > 30 || r < 8)) ++outside;
    }
  EXPECT_EQ(outside, 0) << "red beside the picture's box";
  p.send(" ");
  ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
  EXPECT_FALSE(p.screen().shows("Valderon Card Viewer")) << "the text screen is drawn anew, all of it";
  EXPECT_FALSE(p.screen().shows("Company:  Topps"));
  p.send("\x1b\x1b");
  ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
  p.send("\x1b\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(BinaryPictures, InKittyThePictureIsAnImageDeletedWhenTheTableComesBack) {
  testing::PtyOptions options;
  options.in_child = [] { setenv("KITTY_WINDOW_ID", "1", 1); };
  PtyProgram p(dir_, VALDERON_BINARY, options);
  show_second_card(p);
  ASSERT_TRUE(p.read_until("\x1b_Ga=T,C=1,f=32,s="));
  EXPECT_FALSE(p.screen().shows("Company:  Topps")) << "the texts are in the picture";
  ASSERT_TRUE(p.read_until(std::string(testing::kLogoDrawn)));  // the prompt, after two seconds
  p.send(" ");
  ASSERT_TRUE(p.read_until("\x1b_Ga=d\x1b\\"));
  ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
  p.send("\x1b\x1b");
  ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
  p.send("\x1b\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
}  // namespace vd
