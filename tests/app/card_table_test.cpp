// The card table on the virtual console: its screen cell by cell, the page over the name key,
// the keys of the list, the locator and the totals through add, change and delete.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/card_fixture.h"

namespace vd::app {
namespace {

class CardTable : public CardTest {
 protected:
  // Cards named A01 .. Ann (last names), in that key order, each worth its number in dollars.
  void cards(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "A%02d", i);
      add_card(card(name, "Joe", "Topps", 1950 + i, i));
    }
  }
};

TEST_F(CardTable, TheScreenAsItsTableDescribesIt) {
  add_card(card("Mantle", "Mickey", "Topps", 1952, 1234.5));
  then([&](platform::VirtualConsole&) {
    struct Cell {
      int row, column;
      const char* text;
      uint8_t colour;
    } cells[] = {
        {1, 28, "BASEBALL CARD DISPLAY TABLE", 0x31},
        {2, 1, "\xC4\xC4", 0x31}, {2, 40, "\xD2", 0x31}, {2, 80, "\xC4", 0x31},
        {3, 40, "\xBA", 0x31},    {4, 1, "\xC4", 0x31},  {4, 40, "\xB6", 0x31}, {4, 41, " ", 0x31},
        {5, 40, "\xBA", 0x31},    {20, 40, "\xBA", 0x31}, {21, 39, " ", 0x31}, {21, 40, "\xC7\xC4", 0x31},
        {21, 80, "\xC4", 0x31},   {22, 40, "\xBA", 0x31}, {23, 1, "\xC4", 0x31}, {23, 40, "\xD7", 0x31},
        {23, 80, "\xC4", 0x31},   {24, 40, "\xBA", 0x31},
        {3, 1, "   Card/Company & Year/Current Value", 0x34}, {3, 39, " ", 0x34},
        {4, 49, "\xD6\xC4", 0x1E}, {4, 72, "\xB7", 0x1E}, {5, 49, "\xBA", 0x1E}, {6, 49, "\xC7\xC4", 0x1E},
        {6, 72, "\xB6", 0x1E},    {16, 49, "\xD3", 0x1E}, {16, 72, "\xBD", 0x1E},
        {5, 56, "<Ins> Adds", 0x1E}, {7, 55, "<Enter> Edits", 0x1E}, {9, 55, "<Del> Deletes", 0x1E},
        {11, 55, "<Alt-F> Full", 0x1E}, {13, 54, "<Alt-G> Graphic", 0x1E}, {15, 52, "<Esc> Exit to Main", 0x1E},
        {5, 73, "  ", 0x00},      {17, 74, " ", 0x00},   {17, 51, " ", 0x00},   {17, 50, " ", 0x31},
        {22, 42, "Search Last Name:", 0x31},
        {24, 2, "Total Collection Value:", 0x30}, {24, 42, "Total Number of Cards:", 0x30},
        {24, 25, "     $1,234.50", 0x34}, {24, 64, "               1", 0x34}, {24, 80, " ", 0x31},
    };
    for (const Cell& cell : cells) {
      EXPECT_EQ(text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << cell.row << "," << cell.column;
      EXPECT_EQ(attr(cell.row, cell.column), cell.colour) << cell.row << "," << cell.column;
    }
    // The only card, centred in its three lines, under the highlight.
    EXPECT_EQ(list_line(1, 0), "           Mickey Mantle           ");
    EXPECT_EQ(list_line(1, 1), "             Topps 1952            ");
    EXPECT_EQ(list_line(1, 2), "         Value:   $1,234.50        ");
    EXPECT_EQ(attr(5, 2), 0x13);
    EXPECT_EQ(attr(7, 38), 0x13);
    EXPECT_EQ(attr(8, 2), 0x31);
    EXPECT_EQ(list_line(2, 0), std::string(35, ' '));
  });
  run();
}

}  // namespace
}  // namespace vd::app
