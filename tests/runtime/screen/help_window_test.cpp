// The help window on the virtual console: placement, the messages, links and history, the keys.
#include "runtime/screen/help_window.h"

#include "runtime/core/national.h"
#include "runtime/screen/halt_window.h"
#include "runtime/screen/help_locate.h"
#include "platform/dos_error.h"
#include "runtime/screen/keyboard.h"
#include "tests/runtime/screen/help_fixture.h"

namespace vd {
namespace {

namespace hl = help_layout;

TEST(HelpPlacement, BesideTheFieldOrMovedToFit) {
  struct Case {
    int r, c, w, h, wd;
    HelpPosition at;
  };
  const Case cases[] = {
      {4, 17, 20, 5, 30, {5, 37}},   // below the field, just right of it
      {4, 60, 10, 5, 30, {5, 30}},   // no room on the right: left of the field
      {4, 10, 50, 5, 40, {5, 21}},   // no room either side: centred
      {20, 5, 1, 9, 20, {11, 6}},    // no room below: above the field
      {3, 5, 1, 23, 20, {2, 6}},     // no room above or below: centred
      {1, 1, 0, 24, 80, {2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_help_window(c.r, c.c, c.w, c.h, c.wd), c.at) << c.r << "," << c.c;
}

TEST(HelpPlacement, FixedPositionIsKeptAndMovedInWhenTooLarge) {
  HelpTopic t;
  t.height = 5;
  t.width = 30;
  t.fixed = true;
  t.row = 3;
  t.column = 7;
  EXPECT_EQ(help_window_position(t, 20, 70, 5), (HelpPosition{3, 7}));
  t.row = 24;
  t.column = 70;
  EXPECT_EQ(help_window_position(t, 1, 1, 1), (HelpPosition{21, 51}));
}

TopicSpec boxed(std::string name, std::string line) {
  const std::string bar(line.size() + 2, '-');
  return TopicSpec{std::move(name), {"+" + bar + "+", "| " + line + " |", "+" + bar + "+"}};
}

class HelpWindowTest : public HelpTest {
 protected:
  void install(const std::vector<TopicSpec>& topics, std::string file = "valderon.hlp") {
    write_file(file, second_format_file(topics));
  }
  void at_field(int row, int column, int width) { window_state().area = Area{row, column, 1, width}; }
};

TEST_F(HelpWindowTest, F1ShowsTheTopicInEffectBesideTheFieldAndRestoresTheScreen) {
  install({boxed("MAIN", "Main menu help"), boxed("CARD_F", "Card form help")});
  fill_screen();
  const auto before = con.screen_text();
  at_field(4, 17, 20);
  set_help_topic("main");
  type({word::kEsc});
  EXPECT_TRUE(show_help());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen_text(0, 6, 37, 18), "| Main menu help |");
  EXPECT_EQ(seen_text(0, 5, 36, 1), "f");  // beside the window, the screen as it was
  EXPECT_EQ(seen_attr(0, 6, 39), 0x1F);
  EXPECT_EQ(con.screen_text(), before);

  // A field with its own topic: that one shows.
  set_help_topic("CARD_F");
  type({word::kEsc});
  EXPECT_TRUE(show_help());
  EXPECT_EQ(seen_text(0, 6, 37, 18), "| Card form help |");
}

TEST_F(HelpWindowTest, BlankTopicShowsNothingAndLeavesTheKey) {
  install({boxed("MAIN", "x")});
  set_help_topic("");
  type({});
  EXPECT_FALSE(show_help());
  EXPECT_FALSE(help_key(key::f(1)));
  EXPECT_TRUE(seen.empty());  // no key was waited for
}

TEST_F(HelpWindowTest, MissingFileFirstGivesNoHelpThenFileCannotBeFound) {
  fill_screen();
  const auto before = con.screen_text();
  at_field(10, 20, 5);
  set_help_topic("MAIN");
  type({word::kEsc});
  show_help();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("No help is available"), std::string::npos);
  EXPECT_EQ(con.screen_text(), before);

  install({boxed("MAIN", "Main menu help")});  // the next request starts from the beginning
  type({word::kEsc});
  show_help();
  EXPECT_NE(seen[0].find("Main menu help"), std::string::npos);

  std::filesystem::remove("valderon.hlp");
  type({word::kEsc});
  show_help();
  EXPECT_NE(seen[0].find("Help file cannot be found"), std::string::npos);
  EXPECT_EQ(con.screen_text(), before);
}

TEST_F(HelpWindowTest, AnotherFormatWordGivesNoHelpEveryTime) {
  write_file("VALDERON.HLP", second_format_file({boxed("MAIN", "x")}, 0x1234));
  set_help_topic("MAIN");
  for (int i = 0; i < 2; ++i) {
    type({word::kEsc});
    show_help();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("No help is available"), std::string::npos) << i;
  }
}

TEST_F(HelpWindowTest, UnknownTopicGivesItsMessageAndReturnShowsNothing) {
  install({boxed("MAIN", "x")});
  type({word::kEsc});
  show_help("NOSUCH", 5, 5, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("No help for this topic can be found"), std::string::npos);
  type({});
  show_help("return", 5, 5, 1);
  EXPECT_TRUE(seen.empty());
}

TEST_F(HelpWindowTest, MessagesComeFromTheNationalLanguageBlock) {
  auto& nb = national_block();
  const std::string other = "Hilfe fehlt";
  std::copy(other.begin(), other.end() + 1, nb.bytes().begin() + NationalBlock::kNoHelp);
  set_help_topic("MAIN");
  type({word::kEsc});
  show_help();
  nb.reset();
  EXPECT_NE(seen.at(0).find("Hilfe fehlt"), std::string::npos);
}

TEST_F(HelpWindowTest, LinksAreFollowedAndTheHistoryGoesBack) {
  TopicSpec a{"A", {"[B] [C]", "       "}};
  a.links = {{1, 1, 3, 0x70, 0x1E, "B"}, {1, 5, 3, 0x70, 0x1E, "C"}};
  TopicSpec b = boxed("B", "topic B"), c = boxed("C", "topic C");
  install({a, b, c});
  at_field(1, 1, 0);
  type({word::kRight, word::kEnter, word::kPgUp, word::kEnter, word::kF1, word::kF1, word::kEsc});
  const int bells = con.bells();
  show_help("A", 1, 1, 0);
  ASSERT_EQ(seen.size(), 7u);
  // The window opens below row 1, from column 1.
  EXPECT_EQ(seen_attr(0, 2, 1), 0x70);  // the first link is highlighted while waiting
  EXPECT_EQ(seen_attr(0, 2, 5), 0x1F);
  EXPECT_EQ(seen_attr(1, 2, 1), 0x1E);  // Right: the second link
  EXPECT_EQ(seen_attr(1, 2, 5), 0x70);
  EXPECT_EQ(seen_text(2, 3, 1, 11), "| topic C |");   // Enter follows it
  EXPECT_EQ(seen_text(3, 2, 1, 7), "[B] [C]");        // PgUp goes back
  EXPECT_EQ(seen_attr(3, 2, 1), 0x70);
  EXPECT_EQ(seen_text(4, 3, 1, 11), "| topic B |");   // Enter on the first link
  EXPECT_EQ(seen_text(5, 2, 1, 7), "[B] [C]");        // F1 goes back one topic
  EXPECT_EQ(con.bells(), bells + 1);                  // F1 again: no earlier topic, a beep
}

TEST_F(HelpWindowTest, ArrowsMoveToTheNearestLinkInTheirDirection) {
  TopicSpec t{"T", {"[1]      [2]", "            ", "   [3]      "}};
  t.links = {{1, 1, 3, 0x70, 0x1E, "T"}, {1, 10, 3, 0x70, 0x1E, "T"}, {3, 4, 3, 0x70, 0x1E, "T"}};
  install({t});
  type({word::kDown, word::kRight, word::kUp, word::kUp, word::kEsc});
  const int bells = con.bells();
  show_help("T", 1, 1, 0);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen_attr(1, 4, 4), 0x70);   // Down: link 3
  EXPECT_EQ(seen_attr(2, 2, 10), 0x70);  // Right from 3: link 2 (the only one to its right)
  EXPECT_EQ(seen_attr(3, 2, 10), 0x70);  // Up from 2: nothing above, it stays (and beeps)
  EXPECT_GE(con.bells(), bells + 2);
}

TEST_F(HelpWindowTest, KeysThatCloseAndKeysThatBeep) {
  install({boxed("MAIN", "plain")});
  struct Case {
    std::vector<uint16_t> keys;
    int beeps;
  };
  const Case cases[] = {
      {{word::kEsc}, 0},           {{word::kCtrlQ}, 0},
      {{word::kEnter}, 0},         // Enter without links closes
      {{word::kF2}, 0},            // other function keys close
      {{word::kX, word::kPgDn, word::kEsc}, 2},
      {{word::kUp, word::kEsc}, 1},
      {{word::kPgUp, word::kEsc}, 0},  // no earlier topic: PgUp does nothing
  };
  for (const auto& c : cases) {
    type(c.keys);
    const int bells = con.bells();
    show_help("MAIN", 10, 10, 1);
    EXPECT_EQ(seen.size(), c.keys.size());
    EXPECT_EQ(con.bells() - bells, c.beeps) << c.keys.size();
  }
}

TEST_F(HelpWindowTest, TransparentAndUnderneathCellsUseTheScreenBelow) {
  TopicSpec t{"T", {"A B"}, 0, {0x1F, 0x20, 0x22}};  // blank transparent; 'B' in the reverse of what lies beneath
  install({t});
  fill_screen();  // row 2 holds 'c' in 0x07
  type({word::kEsc});
  show_help("T", 1, 1, 0);
  EXPECT_EQ(seen_text(0, 2, 1, 3), "AcB");
  EXPECT_EQ(seen_attr(0, 2, 2), 0x07);
  EXPECT_EQ(seen_attr(0, 2, 3), 0x70);
}

TEST_F(HelpWindowTest, TheKeyReaderHandsF1ToHelp) {
  install({boxed("MAIN", "Main menu help"), boxed("2", "Error two")});
  install_help_key();
  set_help_topic("MAIN");
  type({word::kAltF1, word::kEsc, word::kX});
  EXPECT_EQ(read_key(), 'x');
  EXPECT_NE(seen.at(1).find("Main menu help"), std::string::npos);  // wait 0 was before F1

  // While a halt waits for a key, its error's topic is the one shown.
  halt_window_state().halting = true;
  halt_window_state().help_topic = "2       ";
  type({word::kF1, word::kEsc, word::kX});
  EXPECT_EQ(read_key(), 'x');
  halt_window_state().reset();
  EXPECT_NE(seen.at(1).find("Error two"), std::string::npos);
}

TEST_F(HelpWindowTest, NoMemoryForTheIndexGivesNoHelpAndTheNextRequestTriesAgain) {
  // An index of 100 entries needs 1200 bytes, more than there are; the message window needs less.
  std::vector<TopicSpec> topics{boxed("MAIN", "Main menu help")};
  for (int i = 0; i < 99; ++i) topics.push_back(boxed("T" + std::to_string(i), "t"));
  install(topics);
  auto& memory = platform::conventional_memory();
  memory.reset(600);
  set_help_topic("MAIN");
  type({word::kEsc});
  show_help();
  EXPECT_NE(seen.at(0).find("No help is available"), std::string::npos);
  memory.reset();
  type({word::kEsc});
  show_help();
  EXPECT_NE(seen.at(0).find("Main menu help"), std::string::npos);
}

TEST_F(HelpWindowTest, SetHelpNamesTheFileAndTheDefaultTopic) {
  set_help(std::string_view("help/valderon"), std::string_view("main"));
  EXPECT_EQ(help_state().file_name, "HELP/VALDERON.HLP");
  EXPECT_EQ(help_state().default_topic, "MAIN    ");
  EXPECT_EQ(help_topic(), "MAIN    ");
  set_help(std::string_view("cards.txt"));
  EXPECT_EQ(help_state().file_name, "CARDS.TXT");
  EXPECT_EQ(help_topic(), "MAIN    ");
}

TEST_F(HelpWindowTest, TheFileIsFoundAlongPathAndBesideTheProgram) {
  namespace fs = std::filesystem;
  platform::dos_error_state().reset();
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "other");
  write_file(dir_ / "bin" / "Valderon.Hlp", second_format_file({boxed("MAIN", "beside")}));
  EXPECT_EQ(locate_help_file("VALDERON.HLP", (dir_ / "bin").string()), (dir_ / "bin" / "Valderon.Hlp").string());
  write_file(dir_ / "other" / "VALDERON.HLP", second_format_file({boxed("MAIN", "on path")}));
  setenv("PATH", ("/nonexistent:" + (dir_ / "other").string()).c_str(), 1);
  EXPECT_EQ(locate_help_file("VALDERON.HLP", (dir_ / "bin").string()), (dir_ / "other" / "VALDERON.HLP").string());
  write_file(dir_ / "VALDERON.HLP", second_format_file({boxed("MAIN", "here")}));
  EXPECT_EQ(locate_help_file("VALDERON.HLP", (dir_ / "bin").string()), (dir_ / "VALDERON.HLP").string());
  EXPECT_FALSE(locate_help_file("NONE.HLP", (dir_ / "bin").string()));
  EXPECT_EQ(platform::dos_error_state().last_error, 0);
  EXPECT_FALSE(running_program_directory().empty());
}

}  // namespace
}  // namespace vd
