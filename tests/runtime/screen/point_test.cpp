// Point fields over a table of six rows, as the application's tables use them: a placeholder
// before the point is its escape field, blank rows are hidden from the bar.
#include <gtest/gtest.h>

#include "accept_fixture.h"

namespace vd {
namespace {

using namespace scr;

// Each test goes through start, which opens the screen, writes the cards and takes the
// placeholder, so the next accept meets the point with the bar's index at 1. Field 1 is the
// placeholder and field 2 the point; table row n lies on screen row 4 + n.
class PointTest : public AcceptTest {
 protected:
  LongVar index;
  Screen table(uint16_t flags = 0) {
    return ScreenBuilder(full_screen().colour(0x1F))
        .entry(1, 1)  // 1: placeholder, the point's escape field
        .repeat(6, 1, 1, 0, index.place())
        .display(5, 2, 20)
        .point(5, 2, 1, 20, escape_to(1) | flags | select_colour(0x70))  // 2
        .end_repeat()
        .build();
  }
  // The first `filled` rows get a card each; the others stay blank.
  void fill(int filled) {
    for (int r = 0; r < filled; ++r) write_text("CARD " + std::to_string(r + 1), 5 + r, 2, 0x1F);
  }
  void start(int filled, uint16_t flags = 0) {
    screen_ = table(flags);
    open_screen(screen_);
    fill(filled);
    accept();  // the placeholder
    index.set(1);
  }
  // A member rather than a local of start, so the opened screen still exists when the test body
  // calls accept.
  Screen screen_;
};

TEST_F(PointTest, DownOnTheLastFilledRowPassesTheHiddenRowsAndCompletes) {
  start(4);
  // From row 1 three keys reach row 4, the last filled one; the fourth passes blank rows 5 and 6
  // and completes with the index at 6.
  press({key::kDown, key::kDown, key::kDown, key::kDown});
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(keycode(), key::kDown);
  EXPECT_EQ(index.value(), 6);
}

TEST_F(PointTest, UpOnTheFirstRowCompletesForTheProcedureToScrollBack) {
  start(4);
  press(key::kUp);
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(keycode(), key::kUp);
  EXPECT_EQ(choice(), 1);
}

TEST_F(PointTest, KeysThatActOnTheTableCompleteWithTheBarsRow) {
  for (uint16_t k : {uint16_t{'s'}, key::kPgDn, key::kIns, key::kDel, key::kEnter, key::kCtrlPgUp}) {
    // A fresh screen for each key, closed at the end of the pass so that open screens don't pile
    // up.
    start(4);
    press({key::kDown, k});
    accept();
    EXPECT_EQ(field(), 2) << k;
    EXPECT_EQ(keycode(), k);
    EXPECT_EQ(choice(), 2) << k;
    EXPECT_EQ(index.value(), 2) << k;
    close_current_screen();
  }
}

TEST_F(PointTest, AnAlertKeyCompletesWithoutAChoice) {
  start(4);
  alert_key(key::alt('F'));
  press({key::kDown, key::alt('F')});
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(keycode(), key::alt('F'));
  // The bar stands on row 2, yet an alert key reports 0, unlike the keys that act on the table.
  EXPECT_EQ(choice(), 0);
}

TEST_F(PointTest, CompletingTheScreenChoosesTheBarsRow) {
  start(4);
  alert_key(key::kCtrlEnter);
  press({key::kDown, key::kDown, key::kCtrlEnter});
  accept();
  ASSERT_EQ(keycode(), key::kCtrlEnter);
  EXPECT_EQ(choice(), 0);
  // The alert key left the point unfinished. After complete_screen the second accept needs no key
  // and takes the bar's row: two Downs from row 1 make 3.
  complete_screen();
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), 3);
  EXPECT_EQ(index.value(), 3);
}

TEST_F(PointTest, EscGoesToTheEscapeField) {
  start(4);
  press(key::kEsc);
  accept();
  EXPECT_EQ(field(), 1);
}

TEST_F(PointTest, WrapKeepsTheBarOnTheFilledRows) {
  start(4, WRAP);
  press({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  accept();
  EXPECT_EQ(choice(), 1) << "Down on row 4 wrapped past the hidden rows to the top";
  start(4, WRAP);
  close_current_screen();
}

TEST_F(PointTest, TheBarShowsInTheSelectColourAndTheRowGetsItsColoursBack) {
  start(3);
  index.set(2);
  uint8_t bar = 0, other = 0;
  // Runs while accept waits with the bar drawn, the only moment its colour can be seen. It then
  // swaps itself for a handler that throws, so a second wait ends the test, and pushes Enter.
  con.on_empty = [&](platform::VirtualConsole& c) {
    bar = attr(6, 2);
    other = attr(5, 2);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key(0x1C0D);
  };
  accept();
  EXPECT_EQ(bar, 0x70);
  EXPECT_EQ(other, 0x1F);
  EXPECT_EQ(attr(6, 2), 0x1F);
  EXPECT_EQ(text(6, 2, 6), "CARD 2");
}

TEST_F(PointTest, AHiddenStartRowMovesTheBarToTheFirstFilledOne) {
  start(2);
  // Row 5 is blank with two cards. The bar goes to row 1, not to row 2, the nearest filled one.
  index.set(5);
  press(key::kEnter);
  accept();
  EXPECT_EQ(choice(), 1);
}

TEST_F(PointTest, AnEmptyTableCompletesAtOnce) {
  start(0);
  accept();  // no key scripted
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), 0);
  // The vector counts from 0, so fields[1] is field 2, the point.
  EXPECT_FALSE(current_screen()->fields[1].visited);
}

TEST_F(PointTest, TabAndShiftTabWalkTheRows) {
  start(4);
  // The bar goes 2, 3, 2, 1; End aims at blank row 6 and backs up to 4.
  press({key::kTab, key::kTab, key::kShiftTab, key::kHome, key::kEnd, key::kEnter});
  accept();
  EXPECT_EQ(choice(), 4) << "End continues as Shift-Tab past the hidden rows";
  start(4);
  press(key::kShiftTab);  // at row 1 without wrap: backward, to the escape field
  accept();
  EXPECT_EQ(field(), 1);
}

}  // namespace
}  // namespace vd
