/*
 * Renders a VirtualConsole into strings of escape sequences and compares them, often byte for
 * byte. The renderer remembers what it last wrote, so the tests first call render to set a
 * baseline, change the console, and then check that the next output holds just the difference. A
 * size change back to big enough, or the end of blanking, must discard that memory and draw the
 * whole screen. The colour, cursor style and environment tests check the choices behind these
 * strings.
 */
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/virtual_console.h"

namespace vd::platform {
namespace {

TEST(TerminalRenderer, FirstRenderClearsAndDrawsEveryCell) {
  VirtualConsole con;
  TerminalRenderer r(ColourMode::Sixteen);
  const std::string out = r.render(con, false);
  // rfind with position 0 can match only at the start, so this checks a prefix: hide the cursor,
  // reset the attributes, clear the screen.
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40m"), std::string::npos);
  EXPECT_NE(out.find(std::string(80, ' ')), std::string::npos);
  EXPECT_EQ(r.render(con, false), "");  // nothing changed: nothing written
}

TEST(TerminalRenderer, OneChangedCellWritesOnlyThatCell) {
  VirtualConsole con;
  // This shape hides the cursor; otherwise the output would also carry sequences for placing it
  // again, and the exact comparison below would not hold.
  con.set_cursor_shape(0x2F00);
  TerminalRenderer r(ColourMode::Sixteen);
  r.render(con, false);
  con.cell(4, 9) = Cell{0xC9, 0x1E};
  // Cells count from 0 and the terminal from 1, so cell (4, 9) is at 5;10. Attribute 0x1E is
  // bright yellow (93) on blue (44), and character 0xC9 is sent as the UTF-8 bytes of the
  // double-line corner.
  EXPECT_EQ(r.render(con, false), "\x1b[5;10H\x1b[0;93;44m\xE2\x95\x94");
}

TEST(TerminalRenderer, CursorMovesShowsAndTakesItsShape) {
  VirtualConsole con;
  TerminalRenderer r(ColourMode::Sixteen);
  r.render(con, false);
  con.set_cursor(2, 3);
  con.set_cursor_shape(0x0407);  // insert
  // Only the position and style are written, as the cursor was visible before. Going through the
  // hidden shape next makes the last step write the show sequence as well.
  EXPECT_EQ(r.render(con, false), "\x1b[3;4H\x1b[5 q");
  con.set_cursor_shape(0x2F00);
  EXPECT_EQ(r.render(con, false), "\x1b[?25l");
  con.set_cursor_shape(0x0107);
  EXPECT_EQ(r.render(con, false), "\x1b[1 q\x1b[?25h");
}

TEST(TerminalRenderer, ColourForms) {
  struct Case {
    ColourMode mode;
    uint8_t attr;
    const char* sgr;
  };
  // The low four bits of an attribute are the foreground, the next three the background, and the
  // top bit is blinking. 0x9C splits into C, bright red (91), then 1, blue (44), and the top bit,
  // 5. PC and terminal colours number red and blue the other way round, so blue is 1 here but 4 in
  // the sequence.
  const Case cases[] = {
      {ColourMode::Sixteen, 0x1E, "\x1b[0;93;44m"},
      {ColourMode::Sixteen, 0x4F, "\x1b[0;97;41m"},
      {ColourMode::Sixteen, 0x9C, "\x1b[0;91;44;5m"},
      {ColourMode::Sixteen, 0x06, "\x1b[0;33;40m"},
      {ColourMode::TrueColour, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
      {ColourMode::TrueColour, 0x86, "\x1b[0;38;2;170;85;0;48;2;0;0;0;5m"},
      {ColourMode::Monochrome, 0x07, "\x1b[0m"},
      {ColourMode::Monochrome, 0x0F, "\x1b[0;1m"},
      {ColourMode::Monochrome, 0x70, "\x1b[0;7m"},
      {ColourMode::Monochrome, 0x01, "\x1b[0;4m"},
      {ColourMode::Monochrome, 0x1B, "\x1b[0;1m"},  // a colour that slipped through is mapped
      {ColourMode::Monochrome, 0xF0, "\x1b[0;7;5m"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalRenderer(c.mode).sgr(c.attr), c.sgr) << int(c.attr);
}

TEST(TerminalRenderer, InvisibleMonochromeCellsAreBlank) {
  VirtualConsole con;
  con.set_cursor_shape(0x2F00);
  TerminalRenderer r(ColourMode::Monochrome);
  r.render(con, false);
  // Foreground and background are both 4, so the X would not be seen in colour. Monochrome output
  // cannot show that with colours, so a space is written instead.
  con.cell(0, 0) = Cell{'X', 0x44};
  EXPECT_EQ(r.render(con, false), "\x1b[1;1H\x1b[0m ");
}

TEST(TerminalRenderer, TooSmallShowsTheNoticeThenRedrawsWhenBigEnough) {
  VirtualConsole con;
  con.cell(0, 0).ch = 'Z';
  TerminalRenderer r(ColourMode::Sixteen);
  r.set_size(20, 60);
  const std::string notice = r.render(con, false);
  EXPECT_NE(notice.find(std::string("\x1b[11;10H") + kTooSmallNotice), std::string::npos);
  EXPECT_EQ(notice.find('Z'), std::string::npos);
  // The notice is remembered like any other output and is not written again while the size stays
  // the same.
  EXPECT_EQ(r.render(con, false), "");
  r.set_size(30, 100);
  const std::string full = r.render(con, false);
  EXPECT_NE(full.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(full.find('Z'), std::string::npos);
}

TEST(TerminalRenderer, BlankedScreenIsClearedAndComesBackWhole) {
  VirtualConsole con;
  con.cell(3, 3).ch = 'Q';
  TerminalRenderer r(ColourMode::Sixteen);
  r.render(con, false);
  EXPECT_EQ(r.render(con, true), "\x1b[?25l\x1b[0m\x1b[2J");
  const std::string back = r.render(con, false);
  EXPECT_NE(back.find('Q'), std::string::npos);
  EXPECT_NE(back.find("\x1b[?25h"), std::string::npos);
}

// The high byte is the first scan line of the cursor and the low byte the last. The share counts,
// not the number of lines: 0x050D covers nine lines, 5 to 13, and gives style 5, while 0x0107
// covers only seven, 1 to 7, but nearly the whole cell, and gives 1.
TEST(TerminalRenderer, CursorStyleFollowsTheShareOfTheCell) {
  EXPECT_EQ(cursor_style(0x0607), 3);
  EXPECT_EQ(cursor_style(0x0B0D), 3);
  EXPECT_EQ(cursor_style(0x0407), 5);
  EXPECT_EQ(cursor_style(0x050D), 5);
  EXPECT_EQ(cursor_style(0x0107), 1);
  EXPECT_EQ(cursor_style(0x020B), 1);
}

TEST(ColourMode, FromTheEnvironment) {
  struct Case {
    const char *term, *colorterm, *no_color;
    ColourMode mode;
  };
  const char* old_term = std::getenv("TERM");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards old_term
  // serves only to tell whether TERM was set at all.
  const std::string saved_term = old_term ? old_term : "";
  // A dumb terminal or NO_COLOR outweighs COLORTERM, so the last two rows are monochrome in spite
  // of "truecolor".
  const Case cases[] = {{"xterm-256color", "truecolor", nullptr, ColourMode::TrueColour},
                        {"xterm-256color", "24bit", nullptr, ColourMode::TrueColour},
                        {"xterm", nullptr, nullptr, ColourMode::Sixteen},
                        {"dumb", "truecolor", nullptr, ColourMode::Monochrome},
                        {"xterm", "truecolor", "1", ColourMode::Monochrome}};
  for (const Case& c : cases) {
    setenv("TERM", c.term, 1);
    if (c.colorterm) setenv("COLORTERM", c.colorterm, 1);
    else unsetenv("COLORTERM");
    if (c.no_color) setenv("NO_COLOR", c.no_color, 1);
    else unsetenv("NO_COLOR");
    EXPECT_EQ(colour_mode_from_environment(), c.mode) << c.term;
  }
  unsetenv("NO_COLOR");
  unsetenv("COLORTERM");
  if (old_term) setenv("TERM", saved_term.c_str(), 1);
  else unsetenv("TERM");
}

}  // namespace
}  // namespace vd::platform
