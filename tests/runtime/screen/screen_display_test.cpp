/*
 * Checks how values, colours and areas reach the cells of a virtual console and how form fields
 * come back from them. The DisplayTest cases call the drawing functions directly and read cells
 * and window state back; hue, default colour and current area persist between calls, so the order
 * of calls within a test matters. FormTest opens a form over three variables: display_fields
 * carries them to the cells, update_fields carries edited cells back, and erase_fields empties the
 * variables and what is shown. Rows and columns count from 1.
 */
#include "runtime/screen/screen_display.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/picture_builder.h"
#include "runtime/screen/screen_builder.h"
#include "screen_test_fixture.h"

namespace vd {
namespace {

using namespace scr;

using DisplayTest = ScreenTest;

// Ten cells wide: 1234.5 gives " $1,234.50", and zero gives ten blanks.
const Picture kMoney = pic::numeric("$5,.2").blank_when_zero().floating();

TEST_F(DisplayTest, SetHueBuildsTheColourFromItsParts) {
  // The background goes in the high half and the foreground in the low one: 1 * 16 + 14 = 0x1E.
  set_hue(14, 1);
  EXPECT_TRUE(window_state().hue_active);
  EXPECT_EQ(window_state().hue, 0x1E);
  // A foreground above 15 means blink: 17 is 16 + 1, so bit 0x80 is set, the foreground is 1 and
  // the background 0.
  set_hue(17);  // blink foreground, background omitted
  EXPECT_EQ(window_state().hue, 0x81);
  set_hue({}, 3);  // foreground omitted: 7
  EXPECT_EQ(window_state().hue, 0x37);
  // The border keeps only its low four bits, so 20 becomes 4.
  set_hue({}, {}, 20);  // only a border: the hue stays
  EXPECT_EQ(window_state().hue, 0x37);
  EXPECT_TRUE(window_state().border_set);
  EXPECT_EQ(video_state().border, 4);
  set_hue();
  EXPECT_FALSE(window_state().hue_active);
  EXPECT_FALSE(window_state().border_set);
}

TEST_F(DisplayTest, AreasAreClampedAndReachTheEdges) {
  EXPECT_EQ(take_area({}, {}, {}, {}), (Area{1, 1, 25, 80}));
  // An Area is row, column, height, width. Row 0 is raised to 1 and column 90 lowered to 80, where
  // a width of 5 leaves room for one column.
  EXPECT_EQ(take_area(0, 90, 3, 5), (Area{1, 80, 3, 1}));
  // Height 10 from row 24 is cut to rows 24 and 25; width 0 means up to the right edge, 80 - 70 +
  // 1 = 11.
  EXPECT_EQ(take_area(24, 70, 10, 0), (Area{24, 70, 2, 11}));
  EXPECT_EQ(window_state().area, (Area{24, 70, 2, 11}));
}

TEST_F(DisplayTest, BlankAndRecolourKeepOrTakeColours) {
  fill_pattern();
  const uint8_t under = attr(3, 3);
  // With no hue active only the characters go and the cells keep their own colours. Columns 3 to 6
  // are blanked, so column 7 must still hold its pattern.
  blank_area(3, 3, 2, 4);
  EXPECT_EQ(text(3, 3, 4), "    ");
  EXPECT_EQ(attr(3, 3), under);
  EXPECT_NE(text(3, 7, 1), " ");
  set_hue(15, 4);
  blank_area(5, 1, 1, 2);
  EXPECT_EQ(attr(5, 1), 0x4F);
  set_hue();
  window_state().default_colour = 0x30;
  const char kept = static_cast<char>(at(7, 7).ch);
  // Without a hue, recolouring takes the default colour, where blanking kept what was there.
  recolour_area(7, 7, 1, 3);
  EXPECT_EQ(attr(7, 9), 0x30);
  EXPECT_EQ(static_cast<char>(at(7, 7).ch), kept);
}

TEST_F(DisplayTest, ShowValueFormatsThroughThePictureAndBecomesTheArea) {
  window_state().default_colour = 0x1F;
  show_value(5, 10, Value::of_real(1234.5), &kMoney);
  EXPECT_EQ(text(5, 10, 10), " $1,234.50");
  EXPECT_EQ(attr(5, 19), 0x1F);
  EXPECT_EQ(window_state().area, (Area{5, 10, 1, 10}));
  // A blank zero still writes all ten cells, so nothing of the earlier amount stays behind.
  show_value(5, 10, Value::of_long(0), &kMoney);
  EXPECT_EQ(text(5, 10, 10), std::string(10, ' '));
  // Omitted row and column: those of the current area. No picture: the value as text.
  show_value({}, {}, Value::of_text("ABC"));
  EXPECT_EQ(text(5, 10, 3), "ABC");
  EXPECT_EQ(window_state().area, (Area{5, 10, 1, 3}));
  // Without a picture the text takes just its own two cells. The four-wide picture then pads X
  // with blanks, which wipes the B.
  show_value(6, 1, Value::of_text("AB"), nullptr);
  const Picture four = pic::string(4);
  show_value(6, 1, Value::of_text("X"), &four);
  EXPECT_EQ(text(6, 1, 4), "X   ");
}

TEST_F(DisplayTest, ScrollMovesCharactersOnly) {
  // Each row gets its own digit and its own colour, so moved characters can be told from moved
  // colours.
  for (int r = 1; r <= 4; ++r) write_text(std::string(3, static_cast<char>('0' + r)), r, 1, static_cast<uint8_t>(0x10 * r));
  scroll_area(1, 1, 4, 3, 1);
  EXPECT_EQ(text(1, 1, 3), "222");
  EXPECT_EQ(text(3, 1, 3), "444");
  EXPECT_EQ(text(4, 1, 3), "   ");
  EXPECT_EQ(attr(1, 1), 0x10);  // colours stay where they were
  EXPECT_EQ(attr(4, 1), 0x40);
  // A negative count scrolls down. The rows held 222, 333, 444 and blanks; two lines down makes
  // them blank, blank, 222, 333.
  scroll_area(1, 1, 4, 3, -2);
  EXPECT_EQ(text(1, 1, 3), "   ");
  EXPECT_EQ(text(3, 1, 3), "222");
  set_hue(15, 1);
  scroll_area(1, 1, 4, 3, 99);  // out of range counts as 1
  EXPECT_EQ(text(2, 1, 3), "222");
  EXPECT_EQ(attr(4, 1), 0x1F);  // the line coming in takes the hue
  EXPECT_EQ(attr(3, 1), 0x30);
}

TEST_F(DisplayTest, CursorAndColourAt) {
  set_cursor(5, 7);
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(cursor_column(), 7);
  EXPECT_FALSE(platform::cursor_shape_hidden(cursor_shape()));
  // A row without a column hides the cursor.
  set_cursor(5);
  EXPECT_TRUE(platform::cursor_shape_hidden(cursor_shape()));
  // 0x9E is blink, background 1 and foreground 14. Blink is reported as 16 added to the
  // foreground, 14 + 16 = 30, the same numbering set_hue takes.
  write_text("x", 2, 2, 0x9E);
  EXPECT_EQ(colour_at(2, 2, ColourPart::Foreground), 30);
  EXPECT_EQ(colour_at(2, 2, ColourPart::Background), 1);
}

// A form: labels, display fields, entries with variables, a text box.
class FormTest : public ScreenTest {
 protected:
  // The window starts at row 5, column 11, so window cell (r, c) is screen cell (4 + r, 10 + c):
  // the entry at (1, 8) shows at (5, 18).
  void SetUp() override {
    ScreenTest::SetUp();
    std::memcpy(name, "SMITH     ", 10);
    price = 12.5;
    std::memcpy(notes, "line one  line two  ", 20);
    form = ScreenBuilder(window(10, 40).at(5, 11).colour(0x1F))
               .text(1, 2, "Name:")
               .display(2, 2, 10).bind(shown_name)
               .display(3, 2, kMoney).bind(shown_price)
               .entry(1, 30)
               .entry(1, 8, Place::memory(Shape::string(10), reinterpret_cast<uint8_t*>(name)), pic::string(10))
               .entry(4, 8, Place::memory(Shape::real(), reinterpret_cast<uint8_t*>(&price)), kMoney, colour(0x1E))
               .pause(9, 2, "Press Enter")
               .text_box(6, 2, 2, 10, Place::memory(Shape::string(20), reinterpret_cast<uint8_t*>(notes)))
               .build();
  }
  // The form refers to these variables by address, so they live in the fixture beside it. The
  // texts are padded with blanks to their full length and carry no closing zero, hence memcpy and
  // explicit lengths in the tests.
  char name[10];
  double price;
  char notes[20];
  // Handed to bind in SetUp; their places are then read and assigned like variables.
  ScreenField shown_name, shown_price;
  Screen form;
};

TEST_F(FormTest, ADisplayFieldsScreenValueIsWhatItShows) {
  open_screen(form);
  assign(shown_name.place(), Value::of_text("HELLO"));
  EXPECT_EQ(text(6, 12, 10), "HELLO     ");
  EXPECT_EQ(attr(6, 12), 0x1F);
  // The value comes back padded to the field's ten characters, not as the five assigned.
  EXPECT_EQ(to_text(read(shown_name.place())), "HELLO     ");
  assign(shown_price.place(), Value::of_real(12.5));
  EXPECT_EQ(text(7, 12, 10), "    $12.50");
  EXPECT_DOUBLE_EQ(to_real(read(shown_price.place())), 12.5);
  // Assigning a long text cuts it to the field.
  assign(shown_name.place(), Value::of_text("ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(text(6, 12, 11), "ABCDEFGHIJ ");
}

TEST_F(FormTest, FieldsOfAScreenThatIsNotCurrentReadEmptyAndIgnoreWrites) {
  open_screen(form);
  assign(shown_name.place(), Value::of_text("HELLO"));
  const Screen over = ScreenBuilder(window(2, 5).at(20, 70).colour(0x4F)).build();
  open_screen(over);
  EXPECT_EQ(to_text(read(shown_name.place())), "");
  // This write is dropped, not kept for later: once the upper screen closes the field still holds
  // HELLO.
  assign(shown_name.place(), Value::of_text("WORLD"));
  EXPECT_EQ(text(6, 12, 5), "HELLO");
  close_screen(over);
  EXPECT_EQ(to_text(read(shown_name.place())), "HELLO     ");
  close_screen(form);
  EXPECT_EQ(to_text(read(shown_name.place())), "");
}

TEST_F(FormTest, FieldPositionsAndSizes) {
  open_screen(form);
  EXPECT_EQ(field_row(form), 5);
  EXPECT_EQ(field_column(form), 11);
  EXPECT_EQ(field_height(form), 10);
  EXPECT_EQ(field_width(form), 40);
  EXPECT_EQ(field_area(shown_price), (Area{7, 12, 1, 10}));
  // Field numbers count only the fields that take input, in the order built: placeholder 1, name
  // 2, price 3, pause 4, text box 5. Labels and display fields have none.
  EXPECT_EQ(field_area(1), (Area{5, 40, 0, 0}));    // placeholder: no picture
  EXPECT_EQ(field_area(2), (Area{5, 18, 1, 10}));
  EXPECT_EQ(field_area(4), (Area{13, 12, 1, 11}));  // the pause: its prompt
  EXPECT_EQ(field_area(5), (Area{10, 12, 2, 10}));  // the text box
  window_state().area = Area{3, 4, 1, 9};
  // A number past the last field gives the current area.
  EXPECT_EQ(field_area(99), (Area{3, 4, 1, 9}));
  EXPECT_EQ(field_row(), 3);
}

TEST_F(FormTest, DisplayUpdateAndEraseFields) {
  open_screen(form);
  EXPECT_EQ(text(5, 18, 10), std::string(10, ' '));  // open_screen shows no values
  display_fields();
  EXPECT_EQ(text(5, 18, 10), "SMITH     ");
  EXPECT_EQ(text(8, 18, 10), "    $12.50");
  EXPECT_EQ(attr(8, 18), 0x1E);
  EXPECT_EQ(text(10, 12, 10), "line one  ");
  EXPECT_EQ(text(11, 12, 10), "line two  ");
  // What the user changed on the screen goes back into the variables.
  write_text("JONES", 5, 18, 0x1F);
  // Nine characters from column 19 end at column 27, the field's last cell; column 18 is already
  // blank. The picture's dollar sign must not stop the text from being read as 99.
  write_text("   $99.00", 8, 19, 0x1E);
  update_fields(3, 2);  // reversed: both
  EXPECT_EQ(std::string(name, 10), "JONES     ");
  EXPECT_DOUBLE_EQ(price, 99.0);
  erase_fields(3);
  EXPECT_EQ(price, 0.0);
  EXPECT_EQ(text(8, 18, 10), std::string(10, ' '));  // blank when zero
  EXPECT_EQ(std::string(name, 10), "JONES     ");   // before the first field given
  erase_fields();
  EXPECT_EQ(std::string(name, 10), std::string(10, ' '));
  EXPECT_EQ(std::string(notes, 20), std::string(20, ' '));
}

TEST_F(DisplayTest, AMenuShowsTheMessageOfTheItemMatchingItsValue) {
  char choice[10];
  // The six padding blanks must not keep the value from matching the item "Exit".
  std::memcpy(choice, "Exit      ", 10);
  const Screen menu = ScreenBuilder(full_screen().colour(0x17))
                          .menu(25, 1, Place::memory(Shape::string(10), reinterpret_cast<uint8_t*>(choice)), pic::string(20))
                          .item(5, 4, "Cards", message("Browse the cards"))
                          .item(6, 4, "Exit", message("Leave the program"))
                          .build();
  open_screen(menu);
  EXPECT_EQ(text(5, 4, 5), "Cards");
  write_text("     ", 5, 4, 0x17);
  display_fields();
  EXPECT_EQ(text(5, 4, 5), "Cards");  // item texts redrawn
  EXPECT_EQ(text(25, 1, 20), "Leave the program   ");
  // The menu's own cells hold the message, not the value. Reading them back like an entry's would
  // put "Leave the " into the variable.
  update_fields();
  EXPECT_EQ(std::string(choice, 10), "Exit      ");
}

}  // namespace
}  // namespace vd
