// The string editor: what a sequence of keys leaves in the variable and on the screen.
#include <gtest/gtest.h>

#include "accept_fixture.h"
#include "runtime/core/national.h"

namespace vd {
namespace {

using namespace scr;

using StringEditTest = AcceptTest;

// One row of the table. The variable holds eight characters, so the stored text is written with
// its trailing blanks and has to match both the value and the cells shown.
struct EditCase {
  const char* what;
  const char* start;
  bool insert;
  uint16_t flags;
  std::vector<uint16_t> keys;  // Enter is typed after them
  const char* stored;
  // Compared with the total number of beeps, so a row that leaves it out demands silence.
  int bells = 0;
};

TEST_F(StringEditTest, KeysChangeTheValueAsTheEditorDefines) {
  // Going through uint8_t keeps a character above 0x7F from being sign-extended into a different
  // 16-bit key code.
  const auto chars = [](const char* t) {
    std::vector<uint16_t> k;
    for (const char* p = t; *p; ++p) k.push_back(static_cast<uint8_t>(*p));
    return k;
  };
  const auto cat = [](std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<EditCase> cases = {
      {"overtype replaces", "ABCD", false, 0, chars("xy"), "xyCD    "},
      {"insert shifts the rest right", "ABCD", true, 0, chars("xy"), "xyABCD  "},
      {"insert with a full value beeps", "ABCDEFGH", true, 0, chars("x"), "ABCDEFGH", 1},
      {"End goes after the last non-blank", "ABCD", false, 0, cat({key::kEnd}, chars("E")), "ABCDE   "},
      {"Home after End comes back", "ABCD", false, 0, cat({key::kEnd, key::kHome}, chars("z")), "zBCD    "},
      {"Del shifts left", "ABCD", false, 0, {key::kRight, key::kDel}, "ACD     "},
      {"Backspace in overtype blanks", "ABCD", false, 0, {key::kRight, key::kRight, key::kBackspace}, "A CD    "},
      {"Backspace in insert deletes", "ABCD", true, 0, {key::kRight, key::kRight, key::kBackspace}, "ACD     "},
      {"Backspace at 0 does nothing", "ABCD", false, 0, {key::kBackspace}, "ABCD    "},
      {"Left at 0 beeps", "ABCD", false, 0, {key::kLeft}, "ABCD    ", 1},
      {"upper case", "abcd", false, UPPER_CASE, chars("x"), "XBCD    "},
      {"Ctrl-Home blanks the value", "ABCD", false, 0, cat({key::kCtrlHome}, chars("Q")), "Q       "},
      {"Ctrl-End blanks from the cursor", "ABCD", false, 0, {key::kRight, key::kCtrlEnd}, "A       "},
      {"Ctrl-\\ toggles the case", "aBcd", false, 0, {key::ctrl('\\'), key::ctrl('\\')}, "Abcd    "},
      {"Ctrl-\\ in an upper-case field beeps", "ABCD", false, UPPER_CASE, {key::ctrl('\\')}, "ABCD    ", 1},
      {"keypad * inserts a blank", "ABCD", false, 0, {key::kPadStar}, " ABCD   "},
      {"Tab moves to the next multiple of 8, here the end", "ABCD", false, 0, cat({key::kTab}, chars("x")), "ABCD   x"},
      {"Ins toggles insert mode", "ABCD", false, 0, cat({key::kIns}, chars("x")), "xABCD   "},
      {"Ctrl-Right to the next word", "AB CD", false, 0, cat({key::kCtrlRight}, chars("x")), "AB xD   "},
      {"left-justified on completion", "  AB", false, LEFT_JUSTIFY, {}, "AB      "},
      {"an unknown key beeps", "ABCD", false, 0, {key::f(5)}, "ABCD    ", 1},
  };
  for (const EditCase& k : cases) {
    // Set up and torn down by hand around every row, inside the pair gtest runs around the whole
    // test, so that each row starts afresh.
    SetUp();
    con.reset();
    // An editor that asks for more keys than the row supplies ends in an exception instead of
    // waiting.
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    StringVar<8> v{k.start};
    const Screen s = ScreenBuilder(full_screen()).entry(3, 5, v.place(), pic::string(8), k.flags).build();
    open_screen(s);
    // Insert mode is part of the shared input state, not of the field, so it is set for overtype
    // rows too.
    input_state().insert_mode = k.insert;
    // The whole script is queued before accept() runs; the Enter after it completes the field.
    for (uint16_t key : k.keys) press(key);
    press(key::kEnter);
    accept();
    EXPECT_EQ(v.value(), k.stored) << k.what;
    EXPECT_EQ(text(3, 5, 8), k.stored) << k.what;
    EXPECT_EQ(con.bells(), k.bells) << k.what;
    TearDown();
  }
}

TEST_F(StringEditTest, TheFieldShowsInTheSelectColourAndGetsItsColourBack) {
  StringVar<4> v{"AB"};
  const Screen s = ScreenBuilder(full_screen().colour(0x1F)).entry(2, 2, v.place(), pic::string(4), colour(0x1E)).build();
  open_screen(s);
  // Read from the opened screen's own field record, so the test depends on no particular select
  // colour.
  const uint8_t select = s.field(0).byte(screen_layout::kResolvedSelect);
  uint8_t during = 0;
  int cursor_column = 0;
  // Runs when the editor has used up Right and asks for another key, while the field is still
  // being edited. It samples the screen, arms a handler that throws on any later wait, and
  // supplies Enter so that accept() can finish.
  con.on_empty = [&](platform::VirtualConsole& c) {
    during = attr(2, 2);
    // The console counts columns from 0, the screen from 1. The field starts at column 2, so one
    // Right gives column 3.
    cursor_column = c.cursor_column() + 1;
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key(0x1C0D);
  };
  press(key::kRight);
  accept();
  EXPECT_EQ(during, select);
  EXPECT_EQ(cursor_column, 3);
  EXPECT_EQ(attr(2, 2), 0x1E);
  EXPECT_TRUE(platform::cursor_shape_hidden(con.cursor_shape()));
}

TEST_F(StringEditTest, ALongValueScrollsInANarrowField) {
  StringVar<12> v{"ABCDEFGHIJ"};
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(5)).build();
  open_screen(s);
  std::string shown;
  con.on_empty = [&](platform::VirtualConsole& c) {
    shown = text(1, 1, 5);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key(0x1C0D);
  };
  // Six Rights put the cursor on position 6, the G. Five columns have to include it, so the view
  // shifts by two and shows positions 2 to 6.
  for (int i = 0; i < 6; ++i) press(key::kRight);
  accept();
  EXPECT_EQ(shown, "CDEFG") << "the visible part moves only as far as the cursor needs";
  EXPECT_EQ(text(1, 1, 5), "ABCDE") << "redrawn from position 0 on leaving";
  EXPECT_EQ(v.value(), "ABCDEFGHIJ  ");
}

TEST_F(StringEditTest, ANumericVariableEditedAsTextTakesOnlyNumberCharacters) {
  LongVar n;
  n.set(42);
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, n.place(), pic::string(6)).build();
  open_screen(s);
  // Ctrl-Home blanks the 42, 1 is taken, x is refused with the one beep and leaves no gap, and 7
  // follows: the text 17 becomes the number 17.
  press({key::kCtrlHome, '1', 'x', '7', key::kEnter});
  accept();
  EXPECT_EQ(n.value(), 17);
  EXPECT_EQ(con.bells(), 1);
}

}  // namespace
}  // namespace vd
