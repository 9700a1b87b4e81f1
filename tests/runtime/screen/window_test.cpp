/*
 * Exercises placing, opening, drawing and closing screens on a 25 by 80 text display. The usual
 * path is to build a Screen with ScreenBuilder, pass it to open_screen, read the display back cell
 * by cell, then close it and compare with a copy taken beforehand. Open screens are records on
 * window_state().stack, newest last, and that shared state also holds the default colour and the
 * area a pop-up is placed by. Rows and columns count from 1, both on the display and inside a
 * window, while the copy from cells() is flat, so row r, column c is at index (r - 1) * 80 + c -
 * 1.
 */
#include "runtime/screen/window.h"

#include <gtest/gtest.h>

#include "runtime/core/procedure.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "screen_test_fixture.h"

namespace vd {
namespace {

using namespace scr;

using WindowTest = ScreenTest;

// Needs no display, since place_window works out a position from its arguments alone.
TEST(WindowPlacement, FollowsTheFitRules) {
  struct Case {
    int r, c, w, h, wd;
    WindowPosition at;
    const char* what;
  };
  // A window normally opens on the row after the reference row: 13 gives 14. Height 20 from row 6
  // ends on row 25 and still fits, but height 9 from row 20 would end on 28, so it moves up to 19
  // - 9 = 10. Where moving up finds no room either, it is centred: height 23 leaves two spare rows
  // and starts on row 2. Columns work alike: width 20 at column 70 starts at 70 - 20 + 1 = 51, and
  // column 95 counts as 80, so width 10 starts at 71.
  for (const Case& k : {
           Case{13, 15, 0, 4, 52, {14, 15}, "explicit row 14, column 15: fits"},
           Case{19, 15, 0, 9, 40, {10, 15}, "explicit row 20, height 9: moved up to 19 - 9"},
           Case{3, 10, 0, 23, 40, {2, 10}, "reference row 3, height 23: centred"},
           Case{4, 17, 20, 5, 20, {5, 37}, "pop-up below an entry at row 4, column 17, width 20"},
           Case{5, 27, 0, 20, 38, {6, 27}, "explicit row 6, height 20: reaches row 25 exactly"},
           Case{9, 70, 0, 5, 20, {10, 51}, "too wide at column 70: ends at the column"},
           Case{9, 10, 0, 5, 75, {10, 3}, "too wide and left of its width: centred"},
           Case{0, 1, 0, 25, 80, {1, 1}, "the whole screen"},
           Case{9, 95, 0, 3, 10, {10, 71}, "a column beyond 80 is clamped"},
       })
    EXPECT_EQ(place_window(k.r, k.c, k.w, k.h, k.wd), k.at) << k.what;
}

TEST_F(WindowTest, OpeningSavesWhatLiesBeneathAndClosingRestoresIt) {
  fill_pattern();
  const auto before = cells();
  // Covers rows 14 to 17 and columns 15 to 66. The text at row 2, column 8 of the window therefore
  // lands on display row 14 + 2 - 1 = 15, column 15 + 8 - 1 = 22.
  const Screen w = ScreenBuilder(window(4, 52).at(14, 15).colour(0x4F)).text(2, 8, "Exit?").build();
  open_screen(w);
  ASSERT_NE(current_screen(), nullptr);
  EXPECT_EQ(current_screen()->origin_row, 14);
  EXPECT_EQ(current_screen()->origin_column, 15);
  EXPECT_EQ(text(15, 22, 5), "Exit?");
  EXPECT_EQ(text(14, 15, 52), std::string(52, ' '));
  EXPECT_EQ(attr(17, 66), 0x4F);
  EXPECT_EQ(at(13, 15), before[12 * 80 + 14]);  // outside the window: untouched
  EXPECT_EQ(at(14, 67), before[13 * 80 + 66]);
  EXPECT_EQ(window_state().default_colour, 0x4F);
  // The cells beneath take two bytes each, 4 * 52 * 2 = 416, and the save-under area must use more
  // than that. Closing has to give all of it back.
  EXPECT_GT(platform::conventional_memory().used(), 4u * 52 * 2);
  close_screen(w);
  EXPECT_EQ(current_screen(), nullptr);
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(platform::conventional_memory().used(), 0u);
}

// A window as large as the display is still a window: it gets a save-under area, unlike the full
// screens of the next test.
TEST_F(WindowTest, AWholeScreenWindowSavesAndRestoresEverything) {
  fill_pattern();
  const auto before = cells();
  const Screen w = ScreenBuilder(window(25, 80).at(1, 1).colour(0x1F)).build();
  open_screen(w);
  EXPECT_TRUE(current_screen()->save.has_value());
  EXPECT_EQ(text(25, 1, 80), std::string(80, ' '));
  close_screen(w);
  EXPECT_EQ(cells(), before);
}

TEST_F(WindowTest, AFullScreenClosesEveryWindowFirst) {
  const Screen main = ScreenBuilder(full_screen().colour(0x17)).text(1, 1, "MAIN").build();
  const Screen w1 = ScreenBuilder(window(3, 10).at(5, 5).colour(0x4F)).build();
  const Screen w2 = ScreenBuilder(window(3, 10).at(6, 6).colour(0x2F)).build();
  const Screen table = ScreenBuilder(full_screen().colour(0x30)).build();
  open_screen(main);
  open_screen(w1);
  open_screen(w2);
  ASSERT_EQ(window_state().stack.size(), 3u);
  open_screen(table);
  ASSERT_EQ(window_state().stack.size(), 2u);  // main and the table
  // The bottom record must still be main: only the two windows above it were closed, not the full
  // screen they were opened over.
  EXPECT_EQ(window_state().stack[0]->screen.data(), main.data());
  EXPECT_EQ(text(1, 1, 4), "    ");
  // Row 6, column 6 lay inside both windows, so 0x30 shows that neither left its colour behind.
  EXPECT_EQ(attr(6, 6), 0x30);
  // The last screen closing without a save-under area clears the screen.
  close_screen(table);
  close_screen(main);
  EXPECT_EQ(text(1, 1, 4), "    ");
  // The cleared cells carry main's 0x17, not the table's 0x30.
  EXPECT_EQ(attr(1, 1), 0x17);
}

// Only the newest record can be closed. Closing a while b lies on top must change neither the
// stack nor a single cell.
TEST_F(WindowTest, ClosingAScreenThatIsNotCurrentDoesNothing) {
  const Screen a = ScreenBuilder(window(3, 10).at(5, 5).colour(0x4F)).build();
  const Screen b = ScreenBuilder(window(3, 10).at(6, 6).colour(0x2F)).build();
  open_screen(a);
  open_screen(b);
  const auto shown = cells();
  close_screen(a);
  EXPECT_EQ(window_state().stack.size(), 2u);
  EXPECT_EQ(cells(), shown);
  // The same structure opened twice pushes two records; each close takes one.
  open_screen(b);
  EXPECT_EQ(window_state().stack.size(), 3u);
  close_screen(b);
  close_screen(b);
  EXPECT_EQ(window_state().stack.size(), 1u);
}

// Procedures for the call test: OUTER opens one window and calls INNER, which opens two more
// and returns without closing them.
Screen outer_window, inner_first, inner_second;
// The display with only OUTER's window open, which must be back once INNER has returned. 2000
// cells are 25 * 80.
std::vector<platform::Cell> after_outer;
// Procedures take no arguments and return nothing here, so INNER reports the stack depth it saw
// through this variable.
size_t depth_in_inner = 0;

void INNER() {
  open_screen(inner_first);
  open_screen(inner_second);
  depth_in_inner = window_state().stack.size();
}
// Declared ahead because the table below needs OUTER's address, while OUTER's body needs the
// catalogue built from that table.
void OUTER();
const Procedure procedures[] = {{"OUTER", "TEST.PRO", {}, OUTER}, {"INNER", "TEST.PRO", {}, INNER}};
const Catalogue catalogue(procedures);
void OUTER() {
  open_screen(outer_window);
  after_outer = std::vector<platform::Cell>(platform::console().cells(), platform::console().cells() + 2000);
  catalogue.call("INNER");
}

TEST_F(WindowTest, AReturningProcedureClosesItsWindowsNewestFirst) {
  install_screen_call_hooks();
  fill_pattern();
  const auto before = cells();
  outer_window = ScreenBuilder(window(10, 40).at(3, 3).colour(0x1F)).text(1, 1, "OUTER").build();
  // Covers rows 5 to 10, columns 8 to 37. The second window covers rows 7 to 12, columns 12 to 41,
  // so the two share rows 7 to 10, columns 12 to 37.
  inner_first = ScreenBuilder(window(6, 30).at(5, 8).colour(0x4F)).text(1, 1, "FIRST").build();
  // Overlapping the first: restoring in the wrong order would leave its cells behind.
  inner_second = ScreenBuilder(window(6, 30).at(7, 12).colour(0x2F)).text(1, 1, "SECOND").build();
  // OUTER's body by hand first, to see the screen once INNER has returned.
  open_screen(outer_window);
  after_outer = cells();
  catalogue.call("INNER");
  EXPECT_EQ(depth_in_inner, 3u);
  EXPECT_EQ(window_state().stack.size(), 1u);
  EXPECT_EQ(cells(), after_outer);
  // Opened by the test itself and not by a called procedure, so INNER's return left it open and it
  // has to be closed here.
  close_screen(outer_window);
  EXPECT_EQ(cells(), before);
  // Through the catalogue, OUTER's window goes too.
  catalogue.call("OUTER");
  EXPECT_EQ(window_state().stack.size(), 0u);
  EXPECT_EQ(cells(), before);
}

TEST_F(WindowTest, APopUpOpensBelowTheFieldLastWorkedOn) {
  // The area is row 4, column 17, one row high and 20 wide. With no position of its own, the
  // pop-up goes to the row below, 5, and to the column just past the area, 17 + 20 = 37.
  window_state().area = Area{4, 17, 1, 20};
  const Screen popup = ScreenBuilder(window(9, 40).colour(0x20)).build();
  open_screen(popup);
  EXPECT_EQ(current_screen()->origin_row, 5);
  EXPECT_EQ(current_screen()->origin_column, 37);
}

TEST_F(WindowTest, PositionsFromVariables) {
  // The fit rules apply to positions held in variables too: height 9 does not fit from row 20, so
  // the window moves up to row 10, while column 30 stays.
  int16_t row = 20, column = 30;
  const Screen w = ScreenBuilder(window(9, 20)
                                     .at(Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(&row)),
                                         Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(&column)))
                                     .colour(0x20))
                       .build();
  open_screen(w);
  EXPECT_EQ(current_screen()->origin_row, 10);
  EXPECT_EQ(current_screen()->origin_column, 30);
}

TEST_F(WindowTest, ScreenColourTakesBlinkBrightReverseHueAndMonochrome) {
  struct Case {
    uint16_t flags;
    uint8_t colour;
    bool mono;
    std::optional<int> fg, bg;
    uint8_t expected;
  };
  // Flags 0x0002 and 0x0008 together add 0x88, turning 0x17 into 0x9F. Flag 0x0004 swaps the two
  // colours but leaves the bright bit with the foreground, so 0x1F becomes 0x79 and not 0xF1. Hue
  // 14 on 1 gives 0x1E whatever the screen's colour. In monochrome a bright foreground becomes
  // 0x0F and a plain one 0x07, while 0x70 stays as it is.
  for (const Case& k : {Case{0, 0x17, false, {}, {}, 0x17},
                        Case{0x0002 | 0x0008, 0x17, false, {}, {}, 0x9F},
                        Case{0x0004, 0x17, false, {}, {}, 0x71},
                        Case{0x0004, 0x1F, false, {}, {}, 0x79},
                        Case{0, 0x17, false, 14, 1, 0x1E},
                        Case{0, 0x1B, true, {}, {}, 0x0F},
                        Case{0, 0x31, true, {}, {}, 0x07},
                        Case{0, 0x70, true, {}, {}, 0x70}}) {
    // Both states are reset for each case so that a hue set by one cannot colour the next. The
    // console's mode is set before detect_video, which has to find it.
    window_state().reset();
    video_state().reset();
    con.set_monochrome(k.mono);
    detect_video();
    if (k.fg || k.bg) set_hue(k.fg, k.bg);
    // The cast prints the colour as a number instead of a character, and std::hex stays in force
    // for the flags as well.
    EXPECT_EQ(resolve_screen_colour(k.colour, k.flags), k.expected) << std::hex << int(k.colour) << " " << k.flags;
  }
}

TEST_F(WindowTest, TheDefaultColourFlagTakesTheColourInEffect) {
  window_state().default_colour = 0x2E;
  // The builder is given no colour value, so 0x2E can only come from the default colour set above.
  const Screen w = ScreenBuilder(window(3, 10).at(5, 5).default_colour()).build();
  open_screen(w);
  EXPECT_EQ(current_screen()->colour, 0x2E);
  EXPECT_EQ(attr(5, 5), 0x2E);
}

TEST_F(WindowTest, AFieldInAPaintTakesItsColourAndDerivesItsSelectColour) {
  char v[5] = "abcd";
  const Screen w = ScreenBuilder(window(5, 30).at(5, 5).colour(0x4F))
                       .paint(2, 2, 1, 20, 0x1B)
                       .entry(2, 5, Place::memory(Shape::string(4), reinterpret_cast<uint8_t*>(v)), pic::string(4),
                              FROM_MAP | SELECT_FROM_COLOUR)
                       .build();
  open_screen(w);
  // Read after open_screen, because the resolved colours are stored in the field's record when the
  // screen opens. The paint is record 0 and the entry record 1.
  const FieldRecord entry = w.field(1);
  EXPECT_EQ(entry.resolved_colour(), 0x1B);
  // The select colour swaps the colours of 0x1B and drops the bright bit, giving 0x31, where the
  // screen's reverse flag would keep that bit.
  EXPECT_EQ(entry.byte(screen_layout::kResolvedSelect), 0x31);
  EXPECT_EQ(attr(6, 6), 0x1B);
  EXPECT_EQ(attr(6, 9), 0x1B);
  // Opened again under a hue, the field takes the hue and the select colour its reverse.
  close_screen(w);
  set_hue(14, 1);
  open_screen(w);
  EXPECT_EQ(w.field(1).resolved_colour(), 0x1E);
  EXPECT_EQ(w.field(1).byte(screen_layout::kResolvedSelect), reverse_colour(0x1E));
}

// With no flag the field's own select byte, 0x70, is used. kSelectDerived ignores that byte and
// reverses the field colour instead.
TEST_F(WindowTest, SelectColourFromItsOwnByteOrDerived) {
  window_state().reset();
  EXPECT_EQ(resolve_select_colour(0x1B, 0x70, 0), 0x70);
  EXPECT_EQ(resolve_select_colour(0x1B, 0x70, screen_layout::kSelectDerived), 0x31);
  // A hue replaces the select colour by its reverse.
  set_hue(14, 1);
  EXPECT_EQ(resolve_select_colour(0x1E, 0x70, 0), reverse_colour(0x1E));
}

TEST_F(WindowTest, KeptPaintsLeaveTheirCellsAsTheyWereBeneath) {
  fill_pattern();
  const auto before = cells();
  // The box fills rows 14 to 16, columns 15 to 64, and the two black paints form its shadow to the
  // right and below. The shadow is offset, so two cells at the top right and two at the bottom
  // left belong to neither, and the keep calls cover exactly those.
  const Screen w = ScreenBuilder(window(4, 52).at(14, 15).colour(0x4F))
                       .text(1, 1, double_box(3, 50))
                       .paint(2, 51, 2, 2, 0x00)
                       .paint(4, 3, 1, 50, 0x00)
                       .keep(1, 51, 1, 2)
                       .keep(4, 1, 1, 2)
                       .build();
  // The test never asks for this flag: the builder sets it itself.
  EXPECT_TRUE(w.flags() & screen_layout::kSnapshot);
  open_screen(w);
  for (auto [row, column] : {std::pair{14, 65}, {14, 66}, {17, 15}, {17, 16}})
    EXPECT_EQ(at(row, column), before[(row - 1) * 80 + column - 1]) << row << "," << column;
  EXPECT_EQ(at(15, 65), (platform::Cell{' ', 0x00}));  // shadow
  EXPECT_EQ(at(17, 17), (platform::Cell{' ', 0x00}));
  // 0xC9 is the top left corner of a double box in code page 437.
  EXPECT_EQ(at(14, 15).ch, 0xC9);
  EXPECT_EQ(at(15, 16), (platform::Cell{' ', 0x4F}));  // the box's inside is transparent: the cleared window
  close_screen(w);
  EXPECT_EQ(cells(), before);
}

TEST_F(WindowTest, ANoClearScreenKeepsTheCharactersBeneath) {
  fill_pattern();
  const auto before = cells();
  const Screen w = ScreenBuilder(window(3, 10).at(5, 5).colour(0x4F).no_clear()).build();
  open_screen(w);
  // Only the attribute changes to the window's colour; the character is the one from the pattern.
  EXPECT_EQ(at(5, 5).ch, before[4 * 80 + 4].ch);
  EXPECT_EQ(attr(5, 5), 0x4F);
}

TEST_F(WindowTest, RepeatInstancesFillColumnsTopToBottom) {
  // Six instances down and two across, 3 rows and 20 columns apart: rows 2, 5, 8, 11, 14 and 17 in
  // columns 5 and 25. A seventh would fall on row 20, which must stay blank.
  const Screen w = ScreenBuilder(full_screen().colour(0x07))
                       .repeat(6, 2, 3, 20)
                       .text(2, 5, "X")
                       .end_repeat()
                       .build();
  open_screen(w);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(text(2 + 3 * k, 5, 1), "X") << k;
    EXPECT_EQ(text(2 + 3 * k, 25, 1), "X") << k;
  }
  EXPECT_EQ(text(20, 5, 1), " ");
}

TEST_F(WindowTest, TransparentCellsInTextKeepWhatIsBeneath) {
  fill_pattern();
  const auto before = cells();
  // A zero byte in text is a transparent cell. The 74 zeros are built by count because a literal
  // would end at the first one, and 3 + 74 + 3 fills the 80 columns.
  const std::string panel = std::string("\xB2\xB2\xB2") + std::string(74, '\0') + "\xB2\xB2\xB2";
  const Screen w = ScreenBuilder(full_screen().colour(0x17).no_clear()).text(3, 1, panel).build();
  open_screen(w);
  EXPECT_EQ(at(3, 1).ch, 0xB2);
  EXPECT_EQ(at(3, 80).ch, 0xB2);
  EXPECT_EQ(at(3, 4).ch, before[2 * 80 + 3].ch);
}

TEST_F(WindowTest, NoMemoryForTheSaveUnderAreaHaltsWithEight) {
  // The window needs 10 * 40 * 2 = 800 bytes for the cells beneath it, more than the 500
  // available, so opening it must end the program.
  platform::conventional_memory().reset(500);
  const Screen w = ScreenBuilder(window(10, 40).at(3, 3).colour(0x1F)).build();
  EXPECT_THROW(open_screen(w), ProgramEnd);
  window_state().reset();
  EXPECT_EQ(platform::conventional_memory().used(), 0u);
}

TEST_F(WindowTest, TheBorderIsSetUnlessTheHueHoldsIt) {
  const Screen a = ScreenBuilder(window(3, 10).at(5, 5).colour(0x4F).border(4)).build();
  const Screen b = ScreenBuilder(window(3, 10).at(6, 6).colour(0x4F).border(2)).build();
  open_screen(a);
  EXPECT_EQ(video_state().border, 4);
  open_screen(b);
  EXPECT_EQ(video_state().border, 2);
  close_screen(b);
  EXPECT_EQ(video_state().border, 4);
  // Sets only the border, leaving both colours empty. From here b's own border of 2 no longer
  // takes effect when it opens.
  set_hue({}, {}, 9);
  open_screen(b);
  EXPECT_EQ(video_state().border, 9);
}

}  // namespace
}  // namespace vd
