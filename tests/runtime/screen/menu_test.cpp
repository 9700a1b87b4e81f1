// Menus: the navigation links of the main menu's layout, the handler's keys, hot letters, the
// wrap and choose-on-hot-letter flags and the message of each item.
#include <gtest/gtest.h>

#include "accept_fixture.h"
#include "runtime/screen/menu.h"

namespace vd {
namespace {

using namespace scr;

// The main menu's six items, in structure order.
const char* const kItems[] = {" Configuration ", " Export ", " Baseball  Cards ", " Printed Reports ", " Scanner Utility ", " Quit "};
// Row, column and width, the width being the length of the item's text. Export covers columns 47
// to 54 and Printed Reports columns 42 to 58; such overlaps decide the up and down links.
const MenuItemBox kBoxes[] = {{14, 23, 15}, {14, 47, 8}, {16, 22, 17}, {16, 42, 17}, {18, 22, 17}, {18, 48, 6}};
// Indexes from 0. choice() counts from 1 and keeps 0 for no choice, which is why the tests compare
// with the index plus 1.
enum { kConfiguration, kExport, kCards, kReports, kScanner, kQuit };

TEST(MenuLinks, TheMainMenuLayout) {
  const std::vector<MenuItemBox> boxes(std::begin(kBoxes), std::end(kBoxes));
  const auto links = menu_links(boxes, true);
  EXPECT_EQ(links[kConfiguration].right, kExport);
  EXPECT_EQ(links[kExport].right, kConfiguration) << "no item to the right: the leftmost of the row";
  EXPECT_EQ(links[kExport].left, kConfiguration);
  EXPECT_EQ(links[kConfiguration].left, kExport) << "no item to the left: the rightmost of the row";
  EXPECT_EQ(links[kExport].down, kReports);
  EXPECT_EQ(links[kQuit].down, kExport) << "wrap: the farthest above";
  EXPECT_EQ(links[kConfiguration].down, kCards);
  EXPECT_EQ(links[kConfiguration].up, kScanner) << "wrap: the farthest below";
  EXPECT_EQ(links[kReports].up, kExport);
  EXPECT_EQ(links[kCards].down, kScanner);
  // Without wrap the second pass finds the nearest item above or below by distance.
  const auto plain = menu_links(boxes, false);
  // -1 marks a link that stays empty; with wrap the same link leads to Export.
  EXPECT_EQ(plain[kQuit].down, -1) << "nothing lies below Quit";
  EXPECT_EQ(plain[kConfiguration].up, -1);
  EXPECT_EQ(plain[kQuit].up, kReports);
}

TEST(MenuLinks, TheSecondPassFillsLinksWithoutOverlap) {
  // Two items that share neither a row nor columns.
  const auto links = menu_links({{5, 10, 4}, {8, 40, 4}}, false);
  // The boxes cover row 5, columns 10 to 13, and row 8, columns 40 to 43, so all the links here
  // come from the second pass.
  EXPECT_EQ(links[1].up, 0);
  EXPECT_EQ(links[0].down, -1) << "an empty up link is looked for first, and only one of the two";
  EXPECT_EQ(links[1].left, 0);
  EXPECT_EQ(links[0].right, 1);
  EXPECT_EQ(links[0].left, 1) << "still empty: the nearest item overall";
}

class MenuTest : public AcceptTest {
 protected:
  // As wide as the longest items; a shorter text is padded with blanks to 17. The starting value
  // makes Export the item highlighted on entry.
  StringVar<17> choice_text{" Export "};
  Screen main_menu(uint16_t flags) {
    // The fields number 1 placeholder, 2 menu, 3 placeholder. A test accepts field 1 first; after
    // that, field() tells whether the menu completed (2) or Esc went back (1).
    ScreenBuilder b(full_screen().colour(0x1F));
    b.entry(25, 71);  // placeholder
    b.menu(25, 35, choice_text.place(), pic::string(30), colour(0x4E) | flags);
    for (int i = 0; i < 6; ++i)
      b.item(kBoxes[i].row, kBoxes[i].column, kItems[i], message(std::string("msg ") + kItems[i]));
    b.entry(25, 71);  // placeholder
    return b.build();
  }
  // What the message position shows while the menu waits for the key after `keys`.
  std::string message_after(std::vector<uint16_t> keys) {
    std::string shown;
    for (uint16_t k : keys) press(k);
    // Runs when the typed keys are used up and the menu waits. It reads the message, then replaces
    // itself so that a second wait throws instead of looping, and pushes Esc so that accept()
    // returns. After the replacement it uses just its parameter, because the assignment destroys
    // the running closure.
    con.on_empty = [&](platform::VirtualConsole& c) {
      shown = clip(text(25, 35, 30));
      c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
      c.push_key(0x011B);  // Esc
    };
    accept();
    return shown;
  }
};

TEST_F(MenuTest, ArrowsFollowTheLinksAndEnterChooses) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  accept();  // placeholder
  press({key::kDown, key::kRight, key::kEnter});  // Export -> Printed Reports -> Baseball Cards (wrap)
  accept();
  // Cards has index 2, so choice() is 3. Printed Reports has nothing to its right, and Right
  // therefore wraps to the leftmost item of row 16.
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), kCards + 1);
  EXPECT_EQ(choice_text.value(), " Baseball  Cards ");
  EXPECT_EQ(clip(text(25, 35, 30)), "msg  Baseball  Cards");
  EXPECT_TRUE(input_state().changed);
}

TEST_F(MenuTest, EachItemShowsItsMessage) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  accept();
  EXPECT_EQ(message_after({key::kLeft}), "msg  Configuration");
  EXPECT_EQ(choice(), 0);
  EXPECT_EQ(field(), 1) << "Esc went back to the placeholder";
}

TEST_F(MenuTest, AHotLetterChoosesAtOnceWithImmediate) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  accept();
  // No Enter follows: the letter alone must complete the field, and lower case matches the capital
  // in the text.
  press('p');
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), kReports + 1);
  EXPECT_EQ(choice_text.value(), " Printed Reports ");
}

TEST_F(MenuTest, AHotLetterOnlyMovesWithoutImmediateAndAnUnknownOneBeeps) {
  const Screen s = main_menu(WRAP);
  open_screen(s);
  accept();
  press({'z', 'p', key::kEnter});
  accept();
  // One bell, from 'z'. The 'p' moves the highlight silently, and Enter makes the choice.
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(choice(), kReports + 1);
}

TEST_F(MenuTest, EscReturnsBackwardWithoutAChoice) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  accept();
  // Right wraps from Export to Configuration, so the highlight has left the variable's item before
  // Esc. The checks below show that the move leaves no trace.
  press({key::kRight, key::kEsc});
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(choice(), 0);
  EXPECT_EQ(choice_text.value(), " Export          ");
  EXPECT_EQ(clip(text(25, 35, 30)), "msg  Export") << "the message of the item current on entry";
}

TEST_F(MenuTest, WithoutWrapTabPastTheLastItemCompletesWithoutAChoice) {
  // Quit is the last item in structure order, so a single Tab runs past the end.
  choice_text.set(" Quit ");
  const Screen s = main_menu(0);
  open_screen(s);
  accept();
  press(key::kTab);
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), 0);
  EXPECT_EQ(choice_text.value(), " Quit            ");
}

TEST_F(MenuTest, AnAlertKeyCompletesTheMenuWithoutChoosing) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  alert_key(key::kCtrlEsc);
  accept();
  // Unlike Esc, the alert key leaves field() at 2, and the highlighted Configuration is not stored
  // in the variable.
  press({key::kRight, key::kCtrlEsc});
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(keycode(), key::kCtrlEsc);
  EXPECT_EQ(choice(), 0);
  EXPECT_EQ(choice_text.value(), " Export          ");
}

TEST_F(MenuTest, CompletingTheScreenChoosesTheHighlightedItemNotTheVariablesOne) {
  // The variable names " Export " (chosen last); the highlight moves on before Ctrl-Enter.
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  alert_key(key::kCtrlEnter);
  accept();
  press({key::kDown, key::kCtrlEnter});  // Export -> Printed Reports
  accept();
  // An ASSERT, because the steps below make sense only after accept() has returned through the
  // alert key.
  ASSERT_EQ(keycode(), key::kCtrlEnter);
  EXPECT_EQ(choice(), 0);
  EXPECT_EQ(clip(text(25, 35, 30)), "msg  Printed Reports") << "the highlighted item's message stays";
  // No key is queued for the next accept(): the completion alone makes it take the highlighted
  // item, while the variable still says Export.
  complete_screen();
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), kReports + 1);
  EXPECT_EQ(choice_text.value(), " Printed Reports ");
}

TEST_F(MenuTest, HiddenItemsAreSkippedAndAllHiddenCompletesAtOnce) {
  const Screen s = main_menu(WRAP | IMMEDIATE);
  open_screen(s);
  // An item counts as hidden when its cells on the screen are blank, so overwriting them is
  // enough; the screen's structure is unchanged.
  write_text(std::string(17, ' '), 16, 42, 0x1F);  // " Printed Reports " blanked
  accept();
  press({key::kDown, key::kEnter});  // from Export: Printed Reports is hidden, so Quit below it
  accept();
  EXPECT_EQ(choice(), kQuit + 1);
  for (const MenuItemBox& b : kBoxes) write_text(std::string(static_cast<size_t>(b.width), ' '), b.row, b.column, 0x1F);
  // Sends the next accept() back to the menu. With an empty script, a menu that waited for a key
  // would throw here.
  select_field(2);
  accept();  // no key: every item is hidden
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(choice(), 0);
}

}  // namespace
}  // namespace vd
