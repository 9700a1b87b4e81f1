// The card table on the virtual console: its screen cell by cell, the page over the name key,
// the keys of the list, the locator and the totals through add, change and delete.
#include <gtest/gtest.h>

#include <string>

#include "app/card_entry.h"
#include "tests/app/card_fixture.h"

namespace vd::app {
namespace {

class CardTable : public CardTest {
 protected:
  // Cards named A01 .. Ann (last names), in that key order, each worth its number in dollars.
  void cards(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[16];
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

namespace vd::app {
namespace {

class CardPages : public CardTable {
 protected:
  // The first line of every row shown, "" for an empty row.
  static std::string page_names() {
    std::string s;
    for (int k = 1; k <= 6; ++k) s += (k > 1 ? "," : "") + trimmed(list_line(k, 0)).substr(0, 7);
    return s;
  }
  void expect_page(const std::string& names, int highlight) {
    then([=](platform::VirtualConsole&) {
      EXPECT_EQ(page_names(), names);
      EXPECT_EQ(highlighted(), highlight) << names;
    });
  }
};

TEST_F(CardPages, SixCardsFillThePageAndDownOnTheLastRowFindsNoMore) {
  cards(6);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 1);
  keys({{word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}});
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 6);
  key(word::kDown);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 6);
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(trimmed(total_value()), "$21.00");
    EXPECT_EQ(trimmed(card_count()), "6");
  });
  run();
  EXPECT_TRUE(done());
}

TEST_F(CardPages, SevenCardsScrollByOneCardAtTheEdgesAndByPages) {
  cards(7);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 1);
  keys({{word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}, {word::kDown, 0}});
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,Joe A07", 6);  // scrolled up by one card
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(trimmed(list_line(6, 1)), "Topps 1957");
    EXPECT_EQ(trimmed(list_line(6, 2)), "Value:       $7.00");
  });
  keys({{word::kUp, 0}, {word::kUp, 0}, {word::kUp, 0}, {word::kUp, 0}, {word::kUp, 0}});
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,Joe A07", 1);
  key(word::kUp);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 1);  // scrolled down by one card
  key(word::kUp);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 1);
  key(word::kPgDn);
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,Joe A07", 1);  // by what was found
  key(word::kCtrlPgUp, word::kCtrl);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 1);
  key(word::kCtrlPgDn, word::kCtrl);
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,Joe A07", 6);
  key(word::kPgUp);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 6);
  then([&](platform::VirtualConsole&) { EXPECT_EQ(trimmed(card_count()), "7"); });
  run();
  EXPECT_TRUE(done());
}

TEST_F(CardPages, DeletingTheFirstCardOfAPageAndTheLastCardOfTheFile) {
  cards(7);
  key(word::kDel);
  key(word::kEnter);  // the form's pause: delete A01
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,Joe A07", 1);
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(trimmed(total_value()), "$27.00");
    EXPECT_EQ(trimmed(card_count()), "6");
  });
  key(word::kCtrlPgDn, word::kCtrl);
  key(word::kDel);
  key(word::kEnter);  // delete A07, the last card of the file
  expect_page("Joe A02,Joe A03,Joe A04,Joe A05,Joe A06,", 1);  // row 6 is empty: the bar goes to the first row
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(trimmed(total_value()), "$20.00");
    EXPECT_EQ(trimmed(card_count()), "5");
  });
  run();
  EXPECT_TRUE(done());
  EXPECT_EQ(records(CARDS2), 5);
}

TEST_F(CardPages, DeletingTheOnlyCardOfTheLastPageShowsTheLastPage) {
  cards(7);
  // Scroll one card down so that the page begins with A02, then on to A07 alone at the top.
  key(word::kCtrlPgDn, word::kCtrl);
  keys({{word::kDown, 0}});
  key(word::kDel);
  key(word::kEnter);
  expect_page("Joe A01,Joe A02,Joe A03,Joe A04,Joe A05,Joe A06", 6);
  run();
  EXPECT_TRUE(done());
}

class Locator : public CardPages {
 protected:
  void SetUp() override {
    CardPages::SetUp();
    for (const char* name : {"Aaron", "Banks", "Mays", "Sanders", "Smith", "Snider", "Williams"})
      add_card(card(name, "X", "Topps", 1960, 1));
  }
  void expect_found(const std::string& name, int row) {
    then([=](platform::VirtualConsole&) {
      EXPECT_EQ(highlighted(), row) << page_names();
      EXPECT_EQ(first_line(row), "X " + name);
    });
  }
  static std::string locator() { return read_characters(22, 60, 20); }
};

TEST_F(Locator, SlowTypingSearchesAtEachPauseFastTypingOnceForAll) {
  type("s");
  expect_found("Sanders", 3);  // near the end: the last page, on the card found
  type("m");
  expect_found("Smith", 4);
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(locator(), "sm                  ");
    c.push_key(word::kCtrlPgUp, word::kCtrl);  // resets the locator
  });
  type("sn");  // typed together: one search, for both
  expect_found("Snider", 5);
  run();
  EXPECT_TRUE(done());
}

TEST_F(Locator, ANameBeyondTheLastCardShowsTheLastPageOnTheLastCard) {
  type("zz");
  expect_found("Williams", 6);
  then([&](platform::VirtualConsole&) { EXPECT_EQ(page_names(), "X Banks,X Mays,X Sande,X Smith,X Snide,X Willi"); });
  run();
  EXPECT_TRUE(done());
}

TEST_F(Locator, TheFirstCardFoundBeginsThePageUnderTheHighlight) {
  keys({{word::kDown, 0}, {word::kDown, 0}});
  type("A");
  expect_found("Aaron", 1);
  then([&](platform::VirtualConsole&) { EXPECT_EQ(first_line(2), "X Banks"); });
  run();
  EXPECT_TRUE(done());
}

TEST_F(Locator, The21stCharacterIsIgnoredButSearches) {
  type("MAYSxxxxxxxxxxxxxxxx");  // 20 characters: after every card but Sanders ...
  type("q");
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(locator(), "MAYSxxxxxxxxxxxxxxxx");
    EXPECT_EQ(first_line(highlighted()), "X Sanders");
  });
  run();
  EXPECT_TRUE(done());
}

TEST_F(Locator, BackspaceShortensAndAtZeroChangesNothing) {
  type("sm");
  expect_found("Smith", 4);
  key(word::kBackspace);
  expect_found("Sanders", 3);
  key(word::kBackspace);  // the locator is empty: no search, the highlight stays
  expect_found("Sanders", 3);
  key(word::kBackspace);
  expect_found("Sanders", 3);
  then([&](platform::VirtualConsole&) { EXPECT_EQ(locator(), std::string(20, ' ')); });
  run();
  EXPECT_TRUE(done());
}

// The keys the bar acts on by itself never reach the list's steps; they empty the locator all
// the same, on the screen at once, and the next name typed is looked for alone.
TEST_F(Locator, TheBarsOwnMovesEmptyItAtOnce) {
  const std::string blank(20, ' ');
  type("b");
  expect_found("Banks", 1);
  for (const uint16_t move : {word::kDown, word::kUp, word::kTab, word::kEnd, word::kHome}) {
    then([&, move](platform::VirtualConsole& c) {
      EXPECT_EQ(locator(), "b" + std::string(19, ' '));
      c.push_key(move);
    });
    then([&, move](platform::VirtualConsole& c) {
      EXPECT_EQ(locator(), blank) << "after key word " << move;
      c.push_key('b');
    });
  }
  expect_found("Banks", 1);
  key(word::kEnd);
  type("sa");  // not "bsa", which would find Mays
  expect_found("Sanders", 3);  // on the last page
  run();
  EXPECT_TRUE(done());
}

TEST_F(Locator, EscOnTheListLeavesAndAltGShowsThePictureThenTheTable) {
  keys({{word::kDown, 0}, {word::kAltG, word::kAlt}});
  key(' ');  // the viewer: a key ends its first wait
  key(' ');  // and one its second, back to the table
  then([&](platform::VirtualConsole& c) {
    EXPECT_TRUE(called.empty());
    EXPECT_EQ(page_names(), "X Aaron,X Banks,X Mays,X Sande,X Smith,X Snide");
    EXPECT_EQ(highlighted(), 2);
    c.push_key(word::kShiftTab);  // from row 2 to row 1
    c.push_key(word::kShiftTab);  // back to the locator's field, then to the list again
  });
  expect_found("Banks", 2);  // the bar comes back on the row it last completed on
  key(word::kEsc);
  then([&](platform::VirtualConsole&) { ADD_FAILURE() << "Esc did not leave the table"; });
  run();
  EXPECT_EQ(step_, 6u);  // the step after Esc never ran
}

}  // namespace
}  // namespace vd::app

namespace vd::app {
namespace {

TEST_F(CardTable, TheTotalsPassAddsEachValueAsTheTotalPictureShowsIt) {
  // What the totals pass adds for a card must be what a shown entry adds back for it.
  for (double value : {0.0, 0.01, 0.1, 0.29, 12.5, 1234.57, 99999.99, 123456.78, 9999999.99, -12.5}) {
    CARDS2.clear();
    CARDS2.record.set(CAR_VALUE, Value::of_real(value));
    CardEntry e;
    e.build();
    EXPECT_EQ(CardEntry::value_of_record(), e.shown_value()) << value;
  }
  CARDS2.clear();
  CARDS2.record.set(CAR_VALUE, Value::of_real(1234.57));
  EXPECT_EQ(CardEntry::value_of_record(), 1234.57);
  // A damaged value's digits above 9 are taken as 9, in either half of a byte.
  const uint8_t damaged[6] = {0x0F, 0xA1, 0x1B, 0x00, 0x00, 0xC0};
  std::copy_n(damaged, 6, CARDS2.record.data() + CARDS2.record.def(CAR_VALUE).offset);
  EXPECT_EQ(CardEntry::value_of_record(), 991190000.90);
}

}  // namespace
}  // namespace vd::app

namespace vd::app {
namespace {

TEST_F(Locator, AFormLeftWithoutWritingLeavesTheTotalsAsTheyWere) {
  // Enter, Del and Ins each opened and left; the searches after them count nothing again.
  keys({{word::kCtrlEnter, word::kCtrl}});  // Ctrl-Enter on the list acts as Enter
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(read_characters(7, 18 + 12, 30)), "Record will be Changed");
    c.push_key(word::kEsc);
  });
  type("m");
  expect_found("Mays", 2);
  key(word::kDel);
  key(word::kEsc);
  type("s");
  expect_found("Sanders", 3);
  key(word::kIns);
  key(word::kEsc);
  type("w");
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(first_line(highlighted()), "X Williams");
    EXPECT_EQ(trimmed(total_value()), "$7.00");
    EXPECT_EQ(trimmed(card_count()), "7");
  });
  run();
  EXPECT_TRUE(done());
  EXPECT_EQ(records(CARDS2), 7);
}

TEST_F(Locator, EscAtTheFullDisplaysPauseGoesBackToTheTable) {
  keys({{word::kDown, 0}, {word::kAltF, word::kAlt}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(read_characters(9, 30, 5), "Banks");
    c.push_key(word::kEsc);
  });
  then([&](platform::VirtualConsole&) {
    EXPECT_NE(read_characters(6, 29, 24), "Full Card Display Screen");
    EXPECT_EQ(highlighted(), 2);
    EXPECT_EQ(trimmed(read_characters(22, 42, 17)), "Search Last Name:");
  });
  run();
  EXPECT_TRUE(done());
}

}  // namespace
}  // namespace vd::app

namespace vd::app {
namespace {

TEST_F(CardPages, EnterOnACardDeletedMeanwhileRebuildsThePageWithoutTheForm) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 1));
  const uint32_t banks = add_card(card("Banks", "Ernie", "Topps", 1954, 2));
  add_card(card("Mays", "Willie", "Topps", 1954, 3));
  key(word::kDown);
  then([&](platform::VirtualConsole& c) {
    // The card under the highlight goes (as another station would delete it).
    get(CARDS2, static_cast<int32_t>(banks));
    erase(CARDS2);
    CARDS2.clear();
    c.push_key(word::kEnter);
  });
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(page_names(), "Hank Aa,Willie ,,,,");
    EXPECT_NE(read_characters(6, 35, 20), "Card Entry/Edit Form");
    EXPECT_EQ(trimmed(card_count()), "3");  // the totals are not recomputed
  });
  run();
  EXPECT_TRUE(done());
}

}  // namespace
}  // namespace vd::app
