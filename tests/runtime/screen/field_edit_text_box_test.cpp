// The text box editor: text flowing over the box's rows, required boxes and Esc.
#include <gtest/gtest.h>

#include "accept_fixture.h"

namespace vd {
namespace {

using namespace scr;

using TextBoxTest = AcceptTest;

TEST_F(TextBoxTest, TextFlowsOverTheRowsAndIsStoredWhole) {
  StringVar<12> notes{"ab"};
  const Screen s = ScreenBuilder(full_screen()).text_box(2, 3, 2, 4, notes.place()).build();
  open_screen(s);
  type("WXYZQ");         // overtype: wraps onto the second row
  press(key::kEnter);    // to column 1 of the next row (row 3 of 3)
  type("R");
  press(key::kUp);       // back to row 2
  press(key::kCtrlEnd);  // clears from the cursor to the end of that row
  press({key::kDown, key::kHome, key::kDown});  // last row, column 1: Down completes
  accept();
  EXPECT_EQ(notes.value(), "WXYZQ   R   ");
  EXPECT_EQ(text(2, 3, 4), "WXYZ");
  EXPECT_EQ(text(3, 3, 4), "Q   ");
}

TEST_F(TextBoxTest, ARequiredBlankBoxFlashes) {
  StringVar<8> notes;
  const Screen s = ScreenBuilder(full_screen()).text_box(2, 3, 2, 4, notes.place(), REQUIRED).build();
  open_screen(s);
  std::string flashed;
  con.on_empty = [&](platform::VirtualConsole& c) {
    flashed = text(3, 3, 4);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key('k');
    c.push_key(0x1C0D);
    c.push_key(0x1C0D);
  };
  press({key::kDown, key::kDown});
  accept();
  EXPECT_EQ(flashed, std::string(4, '\xDB'));
  EXPECT_EQ(notes.value(), "    k   ") << "editing goes on where the cursor was";
}

TEST_F(TextBoxTest, EscOnAChangedBoxStartsAgain) {
  StringVar<8> notes{"keep"};
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1).text_box(2, 3, 2, 4, notes.place()).build();
  open_screen(s);
  accept();
  press({'x', key::kEsc, key::kEsc});
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(notes.value(), "keep    ");
}

TEST_F(TextBoxTest, AnAlertKeyCompletesTheBoxFromAnyRow) {
  // Ctrl-Enter alerted by a form completes it from the notes as from any other field; a plain
  // Enter on the first row only moves to the next row.
  StringVar<8> notes;
  const Screen s = ScreenBuilder(full_screen()).text_box(2, 3, 2, 4, notes.place()).build();
  open_screen(s);
  alert_key(key::kCtrlEnter);
  type("ab");
  press(key::kEnter);
  type("c");
  press(key::kCtrlEnter);
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(keycode(), key::kCtrlEnter);
  EXPECT_EQ(notes.value(), "ab  c   ");
}

}  // namespace
}  // namespace vd
