// The picture viewer in the program itself on a pseudo-terminal: Alt-G on the second card of the
// table shows that card's picture and details, a key goes back to the table; as symbols with
// real text (a terminal that says nothing of pictures), and as kitty images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/ioctl.h>

#include "tests/support/pcx_builder.h"
#include "tests/support/pty_program.h"
#include "tests/support/terminal_pictures.h"

namespace vd {

namespace app {
// CONFIG2 in the directory holding one record with this picture path, as another station stored
// it (defined beside the configuration table's tests); the files are closed again.
void store_picture_path(const std::filesystem::path& dir, const std::string& picture_path);
}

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
  // nothing of 24 bits): its red cells are one solid block of the box's size there, and nothing
  // else on the screen is red.
  const auto red = [](const testing::TerminalScreen::Cell& c) {
    return (c.ch == U' ' && c.bg == "41") || (c.ch == U'\u2588' && c.fg == "31");
  };
  int top = 26, bottom = 0, left = 81, right = 0, count = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (red(p.screen().at(r, c))) {
        ++count;
        top = std::min(top, r), bottom = std::max(bottom, r), left = std::min(left, c), right = std::max(right, c);
      }
  ASSERT_GT(count, 0) << "no red cell";
  EXPECT_EQ(count, (bottom - top + 1) * (right - left + 1)) << "the red cells are not one block";
  EXPECT_GE(bottom - top + 1, 12) << top << ".." << bottom;
  EXPECT_GE(right - left + 1, 20) << left << ".." << right;
  EXPECT_LT(right, 40) << "the scan is not in the box on the left";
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

// The picture directory as the collector types it into the configuration form (with no final
// separator, or none at all: the collection's own directory), or as an older station stored it
// (with a DOS backslash at its end): the card's picture is found in each, and the table shows
// the path as it was kept.
TEST_F(BinaryPictures, ThePicturePathAsTypedOrAsAnOlderStationStoredItFindsThePicture) {
  struct Case {
    const char* name;
    std::string typed;    // into the form's PCX Path; empty with `stored`
    std::string stored;   // written by an older station
    std::string subdirectory, kept;
  };
  const Case cases[] = {
      {"a directory typed without its separator", "pics", "", "pics", "PICS/"},
      {"a directory typed with it", "pics/", "", "pics", "PICS/"},
      {"nothing typed: the collection's directory", "", "", "", "./"},
      {"an older station's backslash", "", "PICS\\", "pics", "PICS\\"},
  };
  auto run = [this](const Case& c) {
    if (!c.subdirectory.empty()) {
      std::filesystem::create_directory(dir_ / c.subdirectory);
      std::filesystem::rename(dir_ / "mays.pcx", dir_ / c.subdirectory / "mays.pcx");
    }
    if (!c.stored.empty()) app::store_picture_path(dir_, c.stored);
    PtyProgram p(dir_, VALDERON_BINARY);
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    if (c.stored.empty()) {
      p.send("\r");  // " Configuration ": the empty file opens the form for an add
      ASSERT_TRUE(p.read_until_shown("Configuration Entry/Edit Form"));
      p.send(c.typed + "\n");  // Ctrl-Enter writes the record
    } else {
      p.send("\r");
    }
    ASSERT_TRUE(p.read_until_shown("Default Configuration"));
    // The PCX Path at row 6, column 18 of the table's window (row 8, column 1).
    const std::string kept = c.kept + std::string(20 - c.kept.size(), ' ');
    for (int i = 0; i < 100 && p.screen().text_at(13, 18, 20) != kept; ++i) p.read_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.screen().text_at(13, 18, 20), kept);
    p.send("\x1b");  // back to the main menu
    for (int i = 0; i < 100 && p.screen().shows("Default Configuration"); ++i) p.read_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    p.send("\x1b[B\r");  // " Baseball  Cards "
    ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
    p.send("\x1b[B");  // Willie Mays
    p.read_for(std::chrono::milliseconds(200));
    p.send("\x1bg");  // Alt-G
    ASSERT_TRUE(p.read_until_shown("Willie Mays"));
    ASSERT_TRUE(p.read_until_shown("--Press Any Key to Continue--"));
    EXPECT_FALSE(p.screen().shows("No picture")) << p.screen().row(1);
    EXPECT_NE(p.output().find("\x1b[41m", p.output().rfind(testing::kLogoDrawn)), std::string::npos) << "the red scan";
    p.send(" ");
    ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
    p.send("\x1b\x1b");
    ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
    p.send("\x1b\x1b");
    EXPECT_EQ(p.wait_exit(), 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    run(c);
  }
}

// A round logo is round on the terminal: kitty's image and the sixels each show it as wide as it
// is high, on the terminal's own cells (which the window size gives in pixels). The symbols, whose
// whole cells are too coarse for so small a logo, are measured in the graphics view's tests and
// on the pixels of real terminals (tests/terminals/picture_shape_in_real_terminals.py).
TEST_F(BinaryPictures, ARoundLogoIsRoundOnTheTerminal) {
  // A red disc on blue, 120 x 120, as the logo of the collection's directory.
  std::vector<uint8_t> lines(120 * 120 * 3, 0);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool in = (x - 59.5) * (x - 59.5) + (y - 59.5) * (y - 59.5) <= 55 * 55;
      lines[static_cast<size_t>(y * 3) * 120 + x] = in ? 0xFF : 0x00;                // red
      lines[static_cast<size_t>(y * 3 + 2) * 120 + x] = in ? 0x00 : 0xAA;            // blue
    }
  const std::vector<uint8_t> pcx = testing::make_pcx({5, 8, 3, 120, 120, 120}, lines);
  std::ofstream(dir_ / "kpz.pcx", std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()), long(pcx.size()));
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    int cell_width, cell_height;
    double tolerance;
  };
  const Case cases[] = {
      {"kitty", "KITTY_WINDOW_ID", "1", 10, 19, 0.03},
      {"sixel", "VALDERON_GRAPHICS", "sixel", 10, 20, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PtyOptions options;
    options.in_child = [c] {
      setenv(c.variable, c.value, 1);
      setenv("COLORTERM", "truecolor", 1);
      winsize ws{25, 80, static_cast<unsigned short>(80 * c.cell_width), static_cast<unsigned short>(25 * c.cell_height)};
      ioctl(0, TIOCSWINSZ, &ws);
    };
    PtyProgram p(dir_, VALDERON_BINARY, options);
    ASSERT_TRUE(p.read_until(std::string(testing::kLogoDrawn)));
    p.read_for(std::chrono::milliseconds(300));  // the whole picture
    const std::string_view shown = std::string_view(p.output()).substr(p.output().rfind(testing::kLogoDrawn));
    const double screen_width = 80.0 * c.cell_width, screen_height = 25.0 * c.cell_height;
    double aspect = 0;
    if (std::string(c.name) == "kitty") {
      const testing::PixelPicture picture = testing::kitty_picture(shown).picture;
      const testing::Extent e = testing::extent(picture, testing::reddish);
      ASSERT_GT(e.width(), 0);
      aspect = (e.width() * screen_width / picture.width) / (e.height() * screen_height / picture.height);
    } else {
      const testing::Extent e = testing::extent(testing::sixel_picture(shown.substr(shown.find("\x1bP"))), testing::reddish);
      ASSERT_GT(e.width(), 0);
      aspect = double(e.width()) / e.height();
    }
    EXPECT_NEAR(aspect, 1.0, c.tolerance);
    ASSERT_TRUE(p.pass_logo());  // the logo again with its prompt, and a key past it
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    p.send("\x1b\x1b");
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace vd
