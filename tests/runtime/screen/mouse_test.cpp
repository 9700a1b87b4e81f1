// The mouse on the virtual console: clicks and wheel steps fed like keys, and what each does on
// a menu, a point field, the key-box texts, entry fields, outside the window and in help.
#include "runtime/screen/mouse.h"

#include <gtest/gtest.h>

#include "accept_fixture.h"
#include "runtime/screen/help_window.h"
#include "runtime/screen/menu.h"
#include "tests/runtime/screen/help_fixture.h"

namespace vd {
namespace {

using namespace scr;
using Action = platform::MouseEvent::Action;

// A click or a wheel step on a cell (1-based, as the engine counts).
void click(platform::VirtualConsole& con, int row, int column) { con.push_click(row - 1, column - 1); }
// Events count cells from 0, so row 16, column 30 goes out as 15, 29.
void wheel(platform::VirtualConsole& con, Action a, int row, int column) {
  platform::MouseEvent e;
  e.action = a;
  e.row = row - 1;
  e.column = column - 1;
  con.push_mouse(e);
}

class MouseTest : public AcceptTest {
 protected:
  // The mouse state is shared by the program like the video state. It is reset after the base has
  // set up and again before the base tears down, so nothing a click left behind reaches another
  // test.
  void SetUp() override {
    AcceptTest::SetUp();
    mouse_state().reset();
  }
  void TearDown() override {
    mouse_state().reset();
    AcceptTest::TearDown();
  }
  // The member hides the free function of the same name, so the call needs vd:: to avoid finding
  // itself.
  void click(int row, int column) { vd::click(con, row, column); }
  void wheel(Action a, int row, int column) { vd::wheel(con, a, row, column); }
  // Runs `look` when the program next waits with nothing typed, then types `then`.
  void when_waiting(std::function<void()> look, uint16_t then) {
    // The pointer and the key are copied to locals before on_empty is replaced, since the
    // assignment destroys this closure and its captures with it. `look` has to run before that for
    // the same reason. The replacement throws, so a program that still waits after `then` ends the
    // test instead of hanging it.
    con.on_empty = [this, look, then](platform::VirtualConsole& c) {
      look();
      MouseTest* self = this;
      const uint16_t key = then;
      c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };  // ends this lambda
      self->press(key);
    };
  }
};

// --- menus -------------------------------------------------------------------------------

const char* const kItems[] = {" Configuration ", " Export ", " Baseball  Cards ", " Printed Reports ", " Scanner Utility ", " Quit "};
// Row, column and width, counted from 1: Baseball Cards takes a click on row 16 from column 22 to
// column 38.
const MenuItemBox kBoxes[] = {{14, 23, 15}, {14, 47, 8}, {16, 22, 17}, {16, 42, 17}, {18, 22, 17}, {18, 48, 6}};

class MouseMenuTest : public MouseTest {
 protected:
  StringVar<17> chosen{" Export "};
  // The menu has neither WRAP nor IMMEDIATE. The screen is kept in a member because it stays open
  // after this returns, and the placeholder is accepted here so that a test's next accept() runs
  // the menu.
  void start() {
    ScreenBuilder b(full_screen().colour(0x1F));
    b.entry(25, 71);  // placeholder
    b.menu(25, 35, chosen.place(), pic::string(30), colour(0x4E));
    for (int i = 0; i < 6; ++i) b.item(kBoxes[i].row, kBoxes[i].column, kItems[i], message(std::string("msg") + kItems[i]));
    screen_ = b.build();
    open_screen(screen_);
    accept();  // the placeholder
  }
  Screen screen_;
};

TEST_F(MouseMenuTest, AClickHighlightsAnItemAndASecondClickChoosesIt) {
  start();
  click(16, 30);  // Baseball Cards
  std::string message;
  uint8_t highlight = 0;
  // The message and the colour are sampled while the menu still waits, because Esc ends it
  // afterwards. The colour is compared with the first cell of Configuration, which is not
  // highlighted.
  when_waiting([&] { message = clip(text(25, 35, 30)), highlight = attr(16, 22); }, key::kEsc);
  accept();
  EXPECT_EQ(message, "msg Baseball  Cards") << "one click only moves the highlight";
  EXPECT_NE(highlight, attr(14, 23));
  EXPECT_EQ(choice(), 0);

  // Esc left the variable at Export, so the reopened menu starts there again. The two clicks hit
  // different columns, 30 and 38, of one item: the item counts, not the cell.
  start();
  click(16, 30);
  click(16, 38);  // the same item again: a double click
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), 3);
  EXPECT_EQ(chosen.value(), " Baseball  Cards ");
}

TEST_F(MouseMenuTest, AClickOnTheHighlightedItemChoosesItAtOnce) {
  start();
  // Export covers columns 47 to 54. The item is highlighted already, so a single click acts like
  // the second of two.
  click(14, 50);  // Export, highlighted on entry
  accept();
  EXPECT_EQ(choice(), 2);
}

TEST_F(MouseMenuTest, ClicksBesideTheItemsTheRightButtonAndReleasesDoNothing) {
  start();
  click(15, 30);   // between the rows
  click(14, 55);   // just right of Export
  platform::MouseEvent right;
  // This event is filled in by hand and so counts from 0: 15, 25 is row 16, column 26, within
  // Baseball Cards. A left click there would have moved the highlight, and Enter would then have
  // chosen 3 instead of 2.
  right.button = 2;
  right.row = 15;
  right.column = 25;
  con.push_mouse(right);  // right button on Baseball Cards
  wheel(Action::WheelDown, 16, 30);
  press(key::kEnter);
  accept();
  EXPECT_EQ(choice(), 2) << "Export is still the highlighted item";
  EXPECT_EQ(con.bells(), 0) << "a click the menu does not take is no wrong key";
}

// --- point fields ------------------------------------------------------------------------

class MousePointTest : public MouseTest {
 protected:
  LongVar index;
  // Writes text into the first `filled` rows of the table, from screen row 5 down, and leaves the
  // others blank, which matters because a blank row takes no click. The index is set to 1 last, so
  // the bar begins on the first row.
  void start(int filled) {
    screen_ = ScreenBuilder(full_screen().colour(0x1F))
                  .entry(1, 1)  // 1: placeholder, the point's escape field
                  .text(3, 50, "<Ins> Adds")
                  .text(4, 50, "<Alt-G> Graphic")
                  .text(5, 50, "<Esc> Exit to Main")
                  .repeat(6, 1, 1, 0, index.place())
                  .display(5, 2, 20)
                  .point(5, 2, 1, 20, escape_to(1) | select_colour(0x70))  // 2
                  .end_repeat()
                  .build();
    open_screen(screen_);
    for (int r = 0; r < filled; ++r) write_text("CARD " + std::to_string(r + 1), 5 + r, 2, 0x1F);
    accept();  // the placeholder
    index.set(1);
  }
  Screen screen_;
};

TEST_F(MousePointTest, AClickMovesTheBarAndASecondClickIsEnter) {
  start(4);
  // Screen row 7 is table row 7 - 5 + 1 = 3.
  click(7, 10);  // the third row
  uint8_t bar = 0, first = 0;
  when_waiting([&] { bar = attr(7, 2), first = attr(5, 2); }, key::kEnter);
  accept();
  EXPECT_EQ(bar, 0x70);
  EXPECT_EQ(first, 0x1F);
  EXPECT_EQ(choice(), 3) << "Enter chooses the row the click highlighted";
  // start() opens a new screen, so the one from the first half is closed before it.
  close_current_screen();

  start(4);
  click(6, 3);
  click(6, 3);
  accept();
  EXPECT_EQ(keycode(), key::kEnter);
  EXPECT_EQ(choice(), 2);
  EXPECT_EQ(index.value(), 2);
}

TEST_F(MousePointTest, ABlankRowAndCellsBesideTheBarTakeNoClick) {
  start(4);
  // With four rows filled, screen row 9 is the first blank one. The bar covers columns 2 to 21, so
  // column 30 lies outside it; Enter then finds the bar still on row 1.
  click(9, 5);   // the fifth row is blank
  click(6, 30);  // right of the bar
  press(key::kEnter);
  accept();
  EXPECT_EQ(choice(), 1);
}

TEST_F(MousePointTest, TheWheelIsUpOrDownFromTheEdgeRowSoTheTableScrolls) {
  struct Case {
    Action turn;
    int downs;          // Down keys before the wheel: the bar's row
    uint16_t key;       // the key the field completes with
    int index;          // where the bar is then
  };
  // The wheel first takes the bar to the edge row and then completes the field with the arrow key.
  // Turned up from the third row, it ends at index 1, not 2; turned down, it ends at 6, the
  // table's last row, although just four rows have text.
  const Case cases[] = {
      {Action::WheelUp, 2, key::kUp, 1},      // from the third row: Up on the first
      {Action::WheelUp, 0, key::kUp, 1},
      {Action::WheelDown, 0, key::kDown, 6},  // Down from the last filled row passes the blank ones
  };
  for (const Case& c : cases) {
    start(4);
    for (int i = 0; i < c.downs; ++i) press(key::kDown);
    wheel(c.turn, 6, 10);
    accept();
    EXPECT_EQ(field(), 2);
    EXPECT_EQ(keycode(), c.key) << c.downs;
    EXPECT_EQ(index.value(), c.index) << c.downs;
    close_current_screen();
  }
}

TEST_F(MousePointTest, KeyBoxTextsActAsTheirKeys) {
  start(4);
  press(key::kDown);
  // The text starts at column 50, so "<Ins>" covers 50 to 54 and "Adds" 56 to 59: the label works
  // as well as the box.
  click(3, 58);  // "Adds"
  accept();
  EXPECT_EQ(keycode(), key::kIns);
  EXPECT_EQ(choice(), 2) << "Ins completes on the bar's row, as the key does";
  close_current_screen();

  start(4);
  // Alt-G is registered first because the click is handled as that key, and the field completes on
  // it as an alert.
  alert_key(key::alt('G'));
  click(4, 50);  // "<Alt-G>"
  accept();
  EXPECT_EQ(keycode(), key::alt('G'));
  EXPECT_EQ(choice(), 0) << "an alert key chooses nothing";
  close_current_screen();

  start(4);
  // Empties the alert list, so that Esc takes the field's own way out, escape_to(1). Column 67 is
  // the last letter of the label.
  input_state().alerts.fill({0, 0});
  click(5, 67);  // "Main": Esc, back to the escape field, which completes at once
  accept();
  EXPECT_EQ(field(), 1);
}

TEST(KeyBoxes, TheBoxAndItsLabelNameTheKey) {
  platform::VirtualConsole con;
  // There is no fixture here, so the test installs its own console and has to take it out again
  // before the local object goes.
  platform::install_console(&con);
  write_text("<Ins> Adds   <Alt-G> Graphic", 5, 10, 0x1E);
  write_text("<Esc> Exit to Main", 6, 10, 0x1E);
  write_text("<F1> Help\xB3 12/21/26", 7, 1, 0x4E);
  write_text("a < b > c  <Nothing>", 8, 1, 0x07);
  struct Case {
    int row, column;
    uint16_t key;
  };
  // From column 10, "<Ins> Adds" ends at 19 and "<Alt-G> Graphic" runs from 23 to 37. Single
  // blanks hold a label together, as in "Exit to Main", while the three blanks at 20 to 22 end it.
  // On row 8 the brackets hold "b" and "Nothing", which name no key.
  const Case cases[] = {
      {5, 10, key::kIns},      {5, 14, key::kIns},      {5, 19, key::kIns},  // "<Ins> Adds"
      {5, 20, 0},              {5, 22, 0},                                   // the blanks between
      {5, 23, key::alt('G')},  {5, 37, key::alt('G')},  {5, 38, 0},
      {6, 10, key::kEsc},      {6, 21, key::kEsc},      {6, 27, key::kEsc},  // every word of the label
      {7, 1, key::f(1)},       {7, 9, key::f(1)},       {7, 10, 0},          // the bar ends it
      {8, 3, 0},               {8, 15, 0},                                   // no key of that name
  };
  for (const Case& c : cases) EXPECT_EQ(key_box_at(c.row, c.column), c.key) << c.row << "," << c.column;
  // 0 stands for an unknown name: F13, Alt- without a letter, and Insert written out where Ins is
  // expected.
  for (auto [name, code] : {std::pair{"Enter", key::kEnter}, {"Del", key::kDel}, {"Alt-F", key::alt('F')},
                            {"F10", key::f(10)}, {"Ctrl-Enter", key::kCtrlEnter}, {"F13", uint16_t{0}},
                            {"Alt-", uint16_t{0}}, {"Insert", uint16_t{0}}})
    EXPECT_EQ(key_box_key(name), code) << name;
  platform::install_console(nullptr);
}

TEST_F(MouseTest, AWaitingMouseReportIsNoKeyWaiting) {
  click(3, 3);
  EXPECT_EQ(keyboard(), 0) << "a procedure that looks whether typing goes on sees none";
  press('a');
  // The letter stands behind the click, and the report at the front still hides it.
  EXPECT_EQ(keyboard(), 0);
}

TEST_F(MouseTest, AClickOutsideTheWindowDoesNothing) {
  write_text("<Ins> Adds", 2, 40, 0x1E);  // beneath the window, on the screen behind it
  LongVar index;
  const Screen s = ScreenBuilder(window(8, 30).at(5, 5).colour(0x1F))
                       .entry(1, 1)
                       .repeat(3, 1, 1, 0, index.place())
                       .display(2, 2, 20)
                       .point(2, 2, 1, 20, escape_to(1) | select_colour(0x70))
                       .end_repeat()
                       .build();
  open_screen(s);
  // Screen coordinates: the window starts at 5, 5, so its cell 2, 2 is row 6, column 6.
  for (int r = 0; r < 3; ++r) write_text("ROW", 6 + r, 6, 0x1F);
  accept();
  // Column 42 lies on "<Ins>", which covers 40 to 44. Had the click been taken for that key,
  // keycode() would be Ins instead of Enter.
  click(2, 42);
  click(20, 70);
  press(key::kEnter);
  accept();
  EXPECT_EQ(keycode(), key::kEnter);
}

// --- entry fields ------------------------------------------------------------------------

class MouseFormTest : public MouseTest {
 protected:
  StringVar<8> first, second, third;
  // Three fields of eight characters on rows 3, 5 and 7, numbered 1 to 3, each covering columns 10
  // to 17.
  void start() {
    screen_ = ScreenBuilder(full_screen().colour(0x1F))
                  .entry(3, 10, first.place(), pic::string(8))
                  .entry(5, 10, second.place(), pic::string(8))
                  .entry(7, 10, third.place(), pic::string(8))
                  .build();
    open_screen(screen_);
  }
  Screen screen_;
};

TEST_F(MouseFormTest, AClickOnAnotherEntryFieldCompletesThisOneAndAcceptGoesThere) {
  start();
  type("ab");
  click(7, 12);
  accept();
  EXPECT_EQ(field(), 1) << "the field in progress completes, as Enter completes it";
  EXPECT_EQ(first.value(), "ab      ");
  type("xyz");
  press(key::kEnter);
  // The click took effect in two steps: the first accept() completed field 1, and this one starts
  // at field 3, passing over field 2, whose variable stays blank.
  accept();
  EXPECT_EQ(field(), 3);
  EXPECT_EQ(third.value(), "xyz     ");
  EXPECT_EQ(second.value(), "        ");
}

TEST_F(MouseFormTest, TheProceduresOwnSelectionGoesBeforeTheClick) {
  start();
  click(7, 12);
  accept();
  // The click has left field 3 as the next one; select_field overrides that before accept() looks.
  select_field(2);
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 2);
}

TEST_F(MouseFormTest, AClickOnTheFieldInProgressOrOnNoFieldDoesNothing) {
  start();
  // Row 3 is the field being typed in and row 4 holds no field. If either click completed the
  // field, the "q" would not end up in it.
  click(3, 12);
  click(4, 12);
  type("q");
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(first.value(), "q       ");
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 2) << "no click is left over for a later accept";
}

TEST_F(MouseTest, AClickFromATextBoxCompletesItWhereverItsCursorIs) {
  StringVar<8> name;
  // Three rows of four characters make the twelve of the variable. "ab" leaves the cursor in the
  // first of them.
  StringVar<12> notes;
  const Screen s = ScreenBuilder(full_screen())
                       .entry(1, 10, name.place(), pic::string(8))
                       .text_box(3, 3, 3, 4, notes.place())
                       .build();
  open_screen(s);
  press(key::kEnter);
  accept();  // the name
  type("ab");  // in the box's first row
  click(1, 12);
  accept();
  EXPECT_EQ(field(), 2) << "the box completed from its first row";
  EXPECT_EQ(keycode(), key::kEnter);
  EXPECT_EQ(notes.value(), "ab          ");
  // No select_field comes before this: the click on row 1 sent accept() back to the name, which
  // Enter had left blank.
  type("Zed");
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(name.value(), "Zed     ");
}

// --- help --------------------------------------------------------------------------------

class MouseHelpTest : public HelpTest {
 protected:
  // The base is HelpTest instead of MouseTest, so the mouse reset is repeated in the same order
  // around its set-up and tear-down.
  void SetUp() override {
    HelpTest::SetUp();
    mouse_state().reset();
  }
  void TearDown() override {
    mouse_state().reset();
    HelpTest::TearDown();
  }
};

TEST_F(MouseHelpTest, AClickOnALinkFollowsIt) {
  TopicSpec a{"A", {"[B] [C]", "       "}};
  // Row, column and width come first: "[B]" covers columns 1 to 3 of the topic's first row and
  // "[C]" columns 5 to 7.
  a.links = {{1, 1, 3, 0x70, 0x1E, "B"}, {1, 5, 3, 0x70, 0x1E, "C"}};
  const std::string bar(9, '-');
  TopicSpec c{"C", {"+" + bar + "+", "| topic C |", "+" + bar + "+"}};
  write_file("valderon.hlp", second_format_file({a, c}));
  window_state().area = Area{1, 1, 1, 0};
  // The window opens below row 1 from column 1: the second link is at row 2, columns 5 to 7.
  click(con, 3, 3);  // beside the links: nothing
  // Topic row 1 appears on screen row 2, so this hits "[C]".
  click(con, 2, 6);
  std::string shown;
  // Runs once the clicks are used up and the help waits. The handler is cleared before Esc is
  // pushed, so another wait would throw instead of taking a second picture.
  con.on_empty = [&](platform::VirtualConsole& v) {
    shown = v.screen_text();
    v.on_empty = nullptr;
    v.push_key(word::kEsc);
  };
  show_help("A", 1, 1, 0);
  // A line of the screen text is 80 columns and a line break, so 2 * 81 is the start of screen row
  // 3. Topic C begins on row 2, which puts its middle line there; 11 is the width of its frame.
  EXPECT_EQ(shown.substr(2 * 81, 11), "| topic C |");
  EXPECT_EQ(con.bells(), 0);
}

}  // namespace
}  // namespace vd
