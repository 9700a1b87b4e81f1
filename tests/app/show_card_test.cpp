// SHOW_CARD and SHOW_LOGO on the virtual console, whose clock the program's clock() follows: the
// graphics module's screen is looked at each time the program waits, and kept as a PNG.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/procedures.h"
#include "platform/clock.h"
#include "platform/graphics/graphics_state.h"
#include "runtime/screen/help_locate.h"
#include "tests/app/card_fixture.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/png_dump.h"

namespace vd::app {
namespace {

using platform::graphics_state;

// A virtual console whose time is the local time too, so clock() moves as the console's time.
class ClockedConsole : public platform::VirtualConsole {
 public:
  void sync() {
    const uint64_t ms = now_ms() % 86400000;
    now_ = {2026, 12, 21, int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms / 10 % 100)};
    platform::set_fixed_time(&now_);
  }

 protected:
  bool fetch_input(int timeout_ms) override {
    const bool got = VirtualConsole::fetch_input(timeout_ms);
    sync();
    return got;
  }

 private:
  platform::LocalTime now_;
};

// What the module's screen held at one wait of the program, and when.
struct Seen {
  std::vector<std::tuple<std::string, int, int, int>> texts;  // text, colour, left, foot (pixels)
  platform::Image pixels;
  uint64_t at_ms;
};

class ShowCard : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    platform::install_console(&clocked);
    clocked.on_empty = [this](platform::VirtualConsole& c) {
      seen.push_back(snapshot());
      if (step_ < script.size()) script[step_++](c);
      else c.push_key(' ');
    };
    clocked.sync();
    graphics_state().reset();
    start_ms = clocked.now_ms();
    set_picture_path("PICS\\");
    std::filesystem::create_directory(dir_ / "pics");
    // A card picture in two colours: the top red, the bottom blue.
    std::vector<uint8_t> lines(50 * 70 * 3);
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 50; ++x) {
        lines[(y * 3 + 0) * 50 + x] = y < 35 ? 0xFF : 0;
        lines[(y * 3 + 2) * 50 + x] = y < 35 ? 0 : 0xFF;
      }
    const std::vector<uint8_t> pcx = vd::testing::make_pcx({5, 8, 3, 50, 70, 50}, lines);
    std::ofstream(dir_ / "pics" / "card2.pcx", std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()), long(pcx.size()));

    add_card(card("Aaron", "Hank", "Bowman", 1954, 200));
    Card mantle = card("Mantle", "Mickey", "Topps", 1959, 0);
    mantle.number = "10";
    mantle.price = 12.50;
    mantle.scan = "CARD2.PCX";
    second = add_card(mantle);
    get(CARDS2, static_cast<int32_t>(second));
  }
  void TearDown() override {
    graphics_state().reset();
    CardTest::TearDown();
  }
  static void set_picture_path(const std::string& path) {
    const bool there = records(CONFIG2) > 0;
    if (there) get(CONFIG2, 1);
    else CONFIG2.clear();
    CONFIG2.record.set(FIG_PICTUREPATH, Value::of_text(path));
    if (there) put(CONFIG2);
    else add(CONFIG2);
  }
  Seen snapshot() {
    Seen s;
    for (const platform::ShownText& t : graphics_state().screen.texts())
      s.texts.emplace_back(t.text, t.colour, t.left, t.top + t.height - 1);
    s.pixels = graphics_state().screen.pixels();
    s.at_ms = clocked.now_ms() - start_ms;
    return s;
  }
  // Where SAYSTRING puts a text centred on x with its foot on y.
  static std::tuple<std::string, int, int, int> said(const std::string& text, int colour, int x, int y) {
    return {text, colour, platform::pixel_x(x) - int(text.size()) * 4, platform::pixel_y(y)};
  }

  ClockedConsole clocked;
  std::vector<Seen> seen;
  uint64_t start_ms = 0;
  uint32_t second = 0;
};

TEST_F(ShowCard, LayoutAShowsThePictureInItsFrameAndTheDetailsBesideIt) {
  call("SHOW_CARD");
  ASSERT_EQ(seen.size(), 2u);  // the first wait, then the prompt's
  const auto expected = std::vector{
      said("Valderon Card Viewer", 13, 675, 920), said("Player", 13, 1007, 700),
      said("Mickey Mantle", 11, 1007, 650),       said("Company:  Topps", 14, 1007, 575),
      said("Number:  10", 14, 1007, 500),         said("Year:  1959", 14, 1007, 425),
      said("Cost:  $12.5", 14, 1007, 350),        said("Value:  $0", 14, 1007, 275),
  };
  EXPECT_EQ(seen[0].texts, expected);
  auto with_prompt = expected;
  with_prompt.push_back(said("--Press Any Key to Continue--", 15, 1007, 15));
  EXPECT_EQ(seen[1].texts, with_prompt);
  const platform::Image& p = seen[1].pixels;
  vd::testing::write_png(p, ::testing::TempDir() + "/show_card_a.png");
  // The frame up to (518, 725); the picture from (15, 5) up, blue below and red above.
  EXPECT_EQ(p.at(platform::pixel_x(518), platform::pixel_y(725)), 0xFFFFFFu);
  EXPECT_EQ(p.at(platform::pixel_x(518), platform::pixel_y(726) - 1), 0u);
  EXPECT_EQ(p.at(platform::pixel_x(15), platform::pixel_y(5)), 0x0000FFu);
  EXPECT_EQ(p.at(platform::pixel_x(15), platform::pixel_y(600)), 0xFF0000u);
  EXPECT_FALSE(graphics_state().in_graphics);  // SETTEXT at the end
  EXPECT_EQ(clocked.keys_queued(), 0u);        // and the key that ended the wait is gone
}

TEST_F(ShowCard, LayoutBHasATallerFrameAndNoPlayerHeading) {
  graphics_state().layout_answer = 'E';
  call("SHOW_CARD");
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0].texts.size(), 7u);
  EXPECT_EQ(seen[0].texts[0], said("Valderon Card Viewer", 13, 1007, 900));
  EXPECT_EQ(seen[0].texts[1], said("Mickey Mantle", 11, 1007, 650));
  const platform::Image& p = seen[1].pixels;
  vd::testing::write_png(p, ::testing::TempDir() + "/show_card_b.png");
  EXPECT_EQ(p.at(platform::pixel_x(518), platform::pixel_y(973)), 0xFFFFFFu);
  EXPECT_EQ(p.at(platform::pixel_x(15), platform::pixel_y(5)), 0x0000FFu);
}

TEST_F(ShowCard, APathWithoutItsTrailingSeparatorRunsTheNamesTogether) {
  set_picture_path("PICS");
  get(CARDS2, static_cast<int32_t>(second));
  EXPECT_EQ(show_card_path(), "PICSCARD2.PCX");
  call("SHOW_CARD");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::get<0>(seen[0].texts[0]), "No picture: PICSCARD2.PCX");
  set_picture_path("pics/");
  EXPECT_EQ(show_card_path(), "pics/CARD2.PCX");
}

TEST_F(ShowCard, TheFirstKeyEndsOnlyTheFirstWait) {
  // A key after half a second; the prompt comes then, not after two seconds, and waits on.
  clocked.push_pause_ms(500);
  clocked.push_key('x');
  then([](platform::VirtualConsole& c) {
    c.push_pause_ms(10000);
    c.push_key('y');
  });
  call("SHOW_CARD");
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(std::get<0>(seen[0].texts.back()), "--Press Any Key to Continue--");
  EXPECT_GE(seen[0].at_ms, 500u);
  EXPECT_LT(seen[0].at_ms, 600u);
  EXPECT_GE(clocked.now_ms() - start_ms, 10500u) << "the second wait ended with the second key";
}

TEST_F(ShowCard, WithoutAKeyThePromptComesAfterTwoSeconds) {
  then([](platform::VirtualConsole& c) { c.push_pause_ms(1900); });  // nothing typed meanwhile
  then([](platform::VirtualConsole& c) { c.push_pause_ms(200); });
  call("SHOW_CARD");
  ASSERT_GE(seen.size(), 3u);
  const auto prompted = [&](size_t i) { return std::get<0>(seen[i].texts.back()) == "--Press Any Key to Continue--"; };
  EXPECT_FALSE(prompted(1));
  EXPECT_EQ(seen[1].at_ms, 1900u);
  EXPECT_TRUE(prompted(2));
  EXPECT_EQ(seen[2].at_ms, 2100u);
}

TEST_F(ShowCard, AWaitBegunJustBeforeMidnightEndsOnlyWithAKey) {
  clocked.set_now_ms(86399000);  // 23:59:59.00: the deadline lies beyond 23:59:59.99
  clocked.sync();
  start_ms = clocked.now_ms();
  then([](platform::VirtualConsole& c) { c.push_pause_ms(30000); });  // past midnight
  then([](platform::VirtualConsole& c) { c.push_key('k'); });
  call("SHOW_CARD");
  ASSERT_GE(seen.size(), 3u);
  for (int i : {0, 1}) EXPECT_NE(std::get<0>(seen[i].texts.back()), "--Press Any Key to Continue--") << i;
  EXPECT_GE(seen[2].at_ms, 30000u);
}

TEST_F(ShowCard, TheLogoFillsTheScreenAndAsksForAKey) {
  const std::filesystem::path logo = std::filesystem::path(VALDERON_BINARY).parent_path() / "KPZ.PCX";
  std::filesystem::copy_file(logo, dir_ / "KPZ.PCX");
  call("SHOW_LOGO");
  ASSERT_EQ(seen.size(), 2u);
  const platform::Image& p = seen[1].pixels;
  vd::testing::write_png(p, ::testing::TempDir() + "/show_logo.png");
  EXPECT_EQ(p.at(0, 0), platform::pc_colour(11));
  EXPECT_EQ(p.at(639, 479), platform::pc_colour(11));
  // The logo's baseball is white in the band from (125, 350) up.
  EXPECT_EQ(p.at(platform::pixel_x(125) + 36, platform::pixel_y(350) - 72), 0xFFFFFFu);
  EXPECT_EQ(seen[1].texts, (std::vector{said("--Press Any Key To Continue--", 15, 675, 15)}));
  graphics_state().layout_answer = '1';
  seen.clear();
  call("SHOW_LOGO");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].texts, (std::vector{said("--Press Any Key To Continue--", 0, 675, 15)}));
}

TEST_F(ShowCard, TheLogoIsFoundInTheCurrentDirectoryThenBesideTheProgram) {
  // The test program stands in the build directory, beside the KPZ.PCX the build drew.
  EXPECT_EQ(logo_path(), running_program_directory() + "/KPZ.PCX");
  std::ofstream(dir_ / "kpz.pcx") << "not a picture";
  EXPECT_EQ(logo_path(), "KPZ.PCX");
  call("SHOW_LOGO");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::get<0>(seen[0].texts[0]), "No picture: KPZ.PCX");
}

}  // namespace
}  // namespace vd::app
