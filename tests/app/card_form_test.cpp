// The card form and the full display on the virtual console, reached from the card table as the
// user reaches them: their windows cell by cell, add, change and delete, the notes.
#include <gtest/gtest.h>

#include <string>

#include "app/form_write.h"
#include "runtime/core/errors.h"
#include "tests/app/card_fixture.h"

namespace vd::app {
namespace {

using CardForm = CardTest;

// The form's window lies at row 5, column 18: window cell (r, c) is screen cell (r + 4, c + 17).
std::string form_text(int r, int c, int n) { return read_characters(r + 4, c + 17, n); }
// Takes the same shift as form_text, so form cell (3, 13) is screen cell (7, 30).
uint8_t form_attr(int r, int c) { return read_attribute(r + 4, c + 17); }
// Left untrimmed, so that a test can also check how the message is centred in its 30 cells.
std::string form_message_line() { return form_text(3, 13, 30); }

// No key is typed to open the form: with no card in the table, the program's first wait for a key
// is already inside it, so the first step looks at the form at once.
TEST_F(CardForm, AnEmptyTableOpensTheFormForAnAddAndShowsTheNewCard) {
  then([&](platform::VirtualConsole& c) {
    struct Cell {
      int row, column;
      const char* text;
      uint8_t colour;
    } cells[] = {
        {1, 1, "\xC9\xCD", 0x20},           {1, 54, "\xBB", 0x20},          {17, 1, "\xC8", 0x20},
        {17, 54, "\xBC", 0x20},             {9, 1, "\xBA", 0x20},           {2, 55, "  ", 0x00},
        {18, 3, " ", 0x00},                 {18, 54, "   ", 0x00},          {2, 18, "Card Entry/Edit Form", 0x20},
        {3, 13, "     Record will be Added     ", 0x28},
        {4, 6, "Last Name :", 0x20},        {5, 6, "First Name:", 0x20},    {6, 6, "Company   :", 0x20},
        {7, 6, "Number    :", 0x20},        {8, 6, "Year      :", 0x20},    {9, 6, "Cost      :", 0x20},
        {10, 6, "Value     :", 0x20},       {11, 6, "Scan Image:", 0x20},   {12, 6, "Notes     :", 0x20},
        {11, 30, "(Must End in \"", 0x24},  {11, 44, ".PCX", 0xA4},         {11, 48, "\")", 0x24},
        {8, 23, "0000", 0x20},              {9, 17, "          ", 0x20},
    };
    // The length of the expected text decides how many cells are read, so blanks in it count as
    // cells to be checked.
    for (const Cell& cell : cells) {
      EXPECT_EQ(form_text(cell.row, cell.column, static_cast<int>(std::string(cell.text).size())), cell.text)
          << cell.row << "," << cell.column;
      // The colour is compared at the first cell of the text only, so a stretch that changes
      // colour needs an entry for each part, as the Scan Image hint has.
      EXPECT_EQ(form_attr(cell.row, cell.column), cell.colour) << cell.row << "," << cell.column;
    }
    // The corners beyond the shadow show the table beneath.
    EXPECT_EQ(form_text(1, 55, 1), "\xBA");
    EXPECT_EQ(form_attr(1, 55), 0x1E);
    EXPECT_EQ(form_attr(18, 1), 0x31);
    for (char ch : std::string("Smith")) c.push_key(static_cast<uint8_t>(ch));
    c.push_key(word::kEnter);
    for (char ch : std::string("John")) c.push_key(static_cast<uint8_t>(ch));
    // Completes the form from First Name, with the fields after it left as they stood. The value
    // therefore stays 0, which is what the next step's blank total relies on.
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(first_line(1), "John Smith");
    EXPECT_EQ(highlighted(), 1);
    EXPECT_EQ(card_count(), "              1");
    EXPECT_EQ(total_value(), std::string(13, ' '));  // a card of value 0
    EXPECT_EQ(trimmed(list_line(1, 2)), "Value:");
    // 35 cells less the 6 of the text leave 29 blanks: 15 before it and 14 after, so the first
    // letter is at index 15.
    EXPECT_EQ(list_line(1, 2).find_first_not_of(' '), 15u);  // "Value:" alone, centred
    c.push_key(word::kEsc);
  });
  run();
  // Expectations inside a step count only if the step ran. Without this check, a table left too
  // early would skip them and the test would still pass.
  EXPECT_TRUE(done());
  EXPECT_EQ(records(CARDS2), 1);
  EXPECT_EQ(read_card(1).last, "Smith");
}

TEST_F(CardForm, AbandoningTheFirstAddLeavesTheTable) {
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(form_message_line()), "Record will be Added");
    c.push_key(word::kEsc);  // in the unchanged Last Name: out of the form
  });
  // A trap, not a step of the script: it runs only if the program waits for another key after the
  // Esc. That is why the test checks that step_ stayed at 1 and does not ask for done().
  then([&](platform::VirtualConsole&) { ADD_FAILURE() << "the table waited after an abandoned first add"; });
  run();
  EXPECT_EQ(step_, 1u);
  EXPECT_EQ(records(CARDS2), 0);
}

// The count and the list differ on purpose here: the blank card is a record, so the count says 2,
// while the list shows only Hank Aaron.
TEST_F(CardForm, AnAllBlankCardIsAddedAndCounted) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10));
  keys({{word::kIns, 0}});
  // A step of its own, because it must run at the form's first wait, after Ins has been taken by
  // the table.
  keys({{word::kCtrlEnter, word::kCtrl}});  // completed as it stands: every field blank
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(card_count(), "              2");
    EXPECT_EQ(trimmed(total_value()), "$10.00");
    EXPECT_EQ(first_line(1), "Hank Aaron");
    EXPECT_EQ(first_line(2), "");  // in no key: never on the page
    c.push_key(word::kEsc);
  });
  run();
  EXPECT_EQ(records(CARDS2), 2);
}

TEST_F(CardForm, ChangeModeShowsTheCardAndWritesTheEdit) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10, "first note"));
  keys({{word::kEnter, 0}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(trimmed(form_message_line()), "Record will be Changed");
    EXPECT_EQ(form_text(4, 17, 20), "Aaron               ");
    EXPECT_EQ(form_text(8, 23, 4), "1954");
    EXPECT_EQ(form_text(10, 17, 10), "    $10.00");
    EXPECT_EQ(form_text(12, 17, 30), "first note                    ");
    // To the value: its new figure typed in calculator mode, whole dollars.
    for (int i = 0; i < 6; ++i) c.push_key(word::kEnter);
    // The six Enters pass Last Name, First Name, Company, Number, Year and Cost, so these digits
    // land in Value.
    for (char ch : std::string("2500")) c.push_key(static_cast<uint8_t>(ch));
    c.push_key(word::kCtrlEnter, word::kCtrl);
  });
  then([&](platform::VirtualConsole& c) {
    // With one card in the set the total is that card's new value: the old 10 must be gone and
    // 2500 counted once. A total of $2,510.00 would mean the old value was left in.
    EXPECT_EQ(trimmed(total_value()), "$2,500.00");  // 10 out, 25 in
    EXPECT_EQ(card_count(), "              1");
    EXPECT_EQ(trimmed(list_line(1, 2)), "Value:   $2,500.00");
    c.push_key(word::kEsc);
  });
  run();
  EXPECT_DOUBLE_EQ(read_card(1).value, 2500);
  // The notes were shown but not edited; writing the changed value must leave them as they were.
  EXPECT_EQ(read_card(1).notes, "first note");
}

TEST_F(CardForm, DeleteModeAsksForEnterOnlyAndOtherKeysBeep) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10));
  add_card(card("Banks", "Ernie", "Topps", 1954, 5));
  keys({{word::kDel, 0}});
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_message_line(), "     Press Enter to Delete    ");
    EXPECT_EQ(form_text(4, 17, 5), "Aaron");
    const int bells = c.bells();
    c.push_key('x');
    c.push_pause_ms(1);
    c.push_key(word::kEnter);
    (void)bells;
  });
  then([&](platform::VirtualConsole& c) {
    // The beep can only be checked here: the step before merely queued the 'x', and the program
    // reads its keys after that step has returned.
    EXPECT_GE(c.bells(), 1);
    EXPECT_EQ(first_line(1), "Ernie Banks");
    EXPECT_EQ(trimmed(total_value()), "$5.00");
    EXPECT_EQ(card_count(), "              1");
    // Opens the form again, now for Ernie Banks; the next step answers it with Esc, so the count
    // must still be 1 afterwards.
    c.push_key(word::kDel);
  });
  then([&](platform::VirtualConsole& c) { c.push_key(word::kEsc); });  // Esc keeps the card
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(first_line(1), "Ernie Banks");
    EXPECT_EQ(card_count(), "              1");
    c.push_key(word::kEsc);
  });
  run();
  EXPECT_EQ(records(CARDS2), 1);
}

TEST_F(CardForm, TheFullDisplayShowsTheNotesInFourRowsOf30) {
  // The text is 100 characters long and is cut every 30, even inside a word: the first row ends in
  // "ce" of "centred". The fourth row holds the last 10 characters and is padded with blanks to
  // 30.
  const std::string notes = "Rookie card, sharp corners, centred well, a crease on the back, bought at the "
                            "1989 show in Cleveland";
  Card c = card("Aaron", "Hank", "Topps", 1954, 1234.5, notes);
  c.number = "128";
  c.scan = "AARON.PCX";
  c.price = 99.5;
  add_card(c);
  keys({{word::kAltF, word::kAlt}});
  then([&](platform::VirtualConsole& con) {
    // The window at row 5, column 16: window cell (r, c) is screen cell (r + 4, c + 15).
    auto at = [](int r, int col, int n) { return read_characters(r + 4, col + 15, n); };
    // Attributes take the window's own shift, which differs by two columns from the form's.
    auto colour = [](int r, int col) { return read_attribute(r + 4, col + 15); };
    struct Cell {
      int row, column;
      std::string text;
      uint8_t colour;
    } cells[] = {
        {2, 14, "Full Card Display Screen", 0x4F}, {3, 1, std::string(50, '\xC4'), 0x4F},
        {4, 2, "First Name  :", 0x4F},  {5, 2, "Last Name   :", 0x4F}, {6, 2, "Company     :", 0x4F},
        {7, 2, "Number      :", 0x4F},  {8, 2, "Year        :", 0x4F}, {9, 2, "Cost        :", 0x4F},
        {10, 2, "Value       :", 0x4F}, {11, 2, "Scan Image  :", 0x4F}, {12, 2, "Notes       :", 0x4F},
        {4, 15, "Hank           ", 0x4F}, {5, 15, "Aaron", 0x4F}, {6, 15, "Topps", 0x4F},
        {7, 15, "128     ", 0x4F},      {8, 21, "1954", 0x4F},   {9, 15, "    $99.50", 0x4F},
        {10, 15, " $1,234.50", 0x4F},   {11, 15, "AARON.PCX   ", 0x4F},
        {12, 15, notes.substr(0, 30), 0x4F}, {13, 15, notes.substr(30, 30), 0x4F},
        {14, 15, notes.substr(60, 30), 0x4F}, {15, 15, (notes.substr(90) + std::string(30, ' ')).substr(0, 30), 0x4F},
        {17, 16, "Press Enter to Continue", 0x4A},  // the colour painted at its first cell
        {2, 51, "  ", 0x00},            {18, 3, " ", 0x00},     {18, 51, " ", 0x00},
    };
    for (const Cell& cell : cells) {
      EXPECT_EQ(at(cell.row, cell.column, static_cast<int>(cell.text.size())), cell.text)
          << cell.row << "," << cell.column;
      EXPECT_EQ(colour(cell.row, cell.column), cell.colour) << cell.row << "," << cell.column;
    }
    con.push_key('x');  // beeps, the pause waits again
  });
  then([&](platform::VirtualConsole& con) {
    EXPECT_GE(con.bells(), 1);
    // The same cells as window cell (17, 16): 17 + 4 = 21 and 16 + 15 = 31. The prompt still
    // standing there shows that 'x' did not close the window.
    EXPECT_EQ(read_characters(21, 31, 23), "Press Enter to Continue");
    con.push_key(word::kEnter);
  });
  then([&](platform::VirtualConsole& con) {
    EXPECT_EQ(first_line(1), "Hank Aaron");  // back in the table
    // In the table, screen row 21 is the second line of list row 6 (5 + 3 * 5 + 1). With one card
    // that row is empty, so blanks here mean the window is gone.
    EXPECT_EQ(read_characters(21, 31, 5), std::string(5, ' '));
    con.push_key(word::kEsc);
  });
  run();
  EXPECT_TRUE(done());
}

// The two Escs are sent in separate steps so that the form can be looked at between them: the
// first gives the field its old text and leaves the form open, the second closes it.
TEST_F(CardForm, EscFirstRestoresAChangedFieldThenLeavesWithoutWriting) {
  add_card(card("Aaron", "Hank", "Topps", 1954, 10));
  keys({{word::kEnter, 0}});
  type("Zed");
  then([&](platform::VirtualConsole& c) {
    // Typing replaces characters in place from the start of the field: "Zed" covers "Aar" and the
    // "on" of "Aaron" remains.
    EXPECT_EQ(form_text(4, 17, 5), "Zedon");
    c.push_key(word::kEsc);
  });
  then([&](platform::VirtualConsole& c) {
    EXPECT_EQ(form_text(4, 17, 5), "Aaron");  // the text it had when the field was entered
    EXPECT_EQ(trimmed(form_message_line()), "Record will be Changed");
    c.push_key(word::kEsc);
  });
  // Types nothing. The script is then at its end, so at the next wait the fixture sends Ctrl-Esc
  // and the run ends.
  then([&](platform::VirtualConsole&) {
    EXPECT_EQ(first_line(1), "Hank Aaron");
    EXPECT_EQ(trimmed(total_value()), "$10.00");
    EXPECT_EQ(trimmed(card_count()), "1");
  });
  run();
  EXPECT_TRUE(done());
  // Read from the file, since the list alone would not show whether the abandoned edit had been
  // written.
  EXPECT_EQ(read_card(1).last, "Aaron");
}

// Calls the function directly, without running the table. In the first case "Error: " takes 7
// characters, the message 20 and a blank 1, which leaves 4 of the 32 for "Dele". The second number
// chooses the wording: 1 adding, 2 changing, 3 deleting.
TEST_F(CardForm, TheStopTextIsCutAt32) {
  EXPECT_EQ(write_stop_text("RECORD NOT AVAILABLE", 3, "CARDS2"), "Error: RECORD NOT AVAILABLE Dele");
  EXPECT_EQ(write_stop_text("FILE NOT OPEN", 1, "CARDS2"), "Error: FILE NOT OPEN Adding to C");
  // 24 characters, under the limit: a short text comes back whole and is not padded to 32.
  EXPECT_EQ(write_stop_text("X", 2, "CARDS2"), "Error: X Changing CARDS2");
}

}  // namespace
}  // namespace vd::app
