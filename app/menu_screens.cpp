/*
 * Builds each screen once, on the first call of its function, and hands out the same object
 * afterwards. A menu screen is tied to a fixed buffer here, and the matching choice function
 * returns a place over that buffer, so blanking the place before a menu runs acts on the variable
 * its menu field uses. Positions inside a screen count from its window's corner, while the hot
 * letter procedures use whole-screen positions, so moving a window or an item means changing those
 * cells too.
 */
#include "app/menu_screens.h"

#include "app/globals.h"
#include "runtime/screen/screen_builder.h"

namespace vd::app {

namespace {

using namespace vd::scr;

constexpr char kShade = static_cast<char>(0xB2);
// The high hex digit is the background and the low one the foreground: 0x4E is 14 on 4.
constexpr uint8_t kStatusColour = 0x4E;

// The menu field's variable of each menu: the text of the highlighted item.
uint8_t main_choice[32], report_choice[32], export_choice[32];

Options item_message(std::string_view text) { return message(text); }

}  // namespace

// The place describes raw memory, so the length in the shape must not exceed the array's 32 bytes.
Place main_menu_choice() { return Place::memory(Shape::string(32), main_choice); }
Place report_menu_choice() { return Place::memory(Shape::string(32), report_choice); }
Place export_menu_choice() { return Place::memory(Shape::string(32), export_choice); }

// The order of the items fixes the number MAIN_MENU acts on: Configuration is 1, Quit is 6. Each
// item text starts with a blank, so its hot letter is one column further right: the item at 14, 23
// has its C at 14, 24, the first cell of MAINMASK.
const Screen& main_menu_screen() {
  static const Screen screen = [] {
    // Foreground 11 on background 1, the pair CLRMAIN puts back over the hot letters.
    constexpr uint8_t kBox = 0x1B;
    const Place choice = main_menu_choice();
    return ScreenBuilder(window(25, 80).at(1, 1).colour(0x03).help("MAIN"))
        .text(1, 1, fill(25, 80, kShade))
        // The title box with its shadow of blanks.
        .text(2, 4, box(6, 74, BoxStyle::DoubleSides), colour(kBox))
        .text(3, 5, fill(4, 72, ' '), colour(kBox))
        .text(3, 78, fill(6, 2, ' '))
        .text(8, 6, fill(1, 74, ' '))
        .text(3, 37, "VALDERONS", colour(0x1F))
        .text(4, 29, "A Baseball Card Database", colour(0x1E))
        .text(5, 6, "Version 2.01", colour(kBox))
        .text(5, 45, "keeps your cards, their worth", colour(kBox))
        .text(6, 6, "and their pictures, in order on every station that shares them", colour(kBox))
        // The menu box, filled and without a frame: its title on the top row, a line right under
        // it, a line down the middle, and its shadow.
        .text(12, 20, fill(8, 41, ' '), colour(kBox))
        .text(12, 36, "MAIN MENU", colour(kBox))
        .text(13, 20, line(41), colour(kBox))
        .text(14, 40, fill(5, 1, static_cast<char>(0xB3)), colour(kBox))
        .text(13, 61, fill(8, 2, kShade), colour(0x00))
        .text(20, 22, fill(1, 39, ' '))
        // The status line.
        .text(25, 1, fill(1, 80, ' '), colour(kStatusColour))
        .text(25, 2, "<F1> Help", colour(kStatusColour))
        .text(25, 12, "\xB3", colour(kStatusColour))
        .text(25, 23, "\xB3", colour(kStatusColour))
        .text(25, 33, "\xB3", colour(kStatusColour))
        .text(25, 66, "\xB3", colour(kStatusColour))
        .text(25, 68, "RAM", colour(kStatusColour))
        .entry(25, 71)
        .entry(25, 71)
        .menu(25, 35, choice, pic::string(30), WRAP | IMMEDIATE | colour(kStatusColour))
        .item(14, 23, " Configuration ", item_message("Default Program Configuration") | colour(kBox))
        .item(14, 47, " Export ", item_message("Export Files (DBF/ASCII)") | colour(kBox))
        .item(16, 22, " Baseball  Cards ", item_message("Add/Edit/Delete Card Files") | colour(kBox))
        .item(16, 42, " Printed Reports ", item_message("Display Print Options") | colour(kBox))
        .item(18, 22, " Scanner Utility ", item_message("Employ Scanner Program") | colour(kBox))
        .item(18, 48, " Quit ", item_message("Exit to DOS") | colour(kBox))
        .build();
  }();
  return screen;
}

// The window reaches below its box so that the menu field lands on the main menu's status line:
// row 20 of a window at row 6 is screen row 25, and column 9 from column 27 is 35. The first keep
// area covers those lower rows.
const Screen& report_menu_screen() {
  static const Screen screen = [] {
    const Place choice = report_menu_choice();
    return ScreenBuilder(window(20, 38).at(6, 27).colour(0x4F).help("REPORT_M"))
        .keep(14, 1, 7, 38)
        .keep(1, 34, 13, 5)
        .keep(1, 32, 1, 2)
        .keep(13, 1, 1, 2)
        .paint(2, 32, 11, 2, 0x00)
        .paint(13, 3, 1, 31, 0x00)
        .text(2, 11, "Report Menu")
        .text(3, 1, line(31))
        .paint(4, 4, 1, 23, 0x4A)
        .text(4, 4, "Print Report Sorted By:", FROM_MAP)
        .entry(4, 27)
        .entry(4, 27)
        .menu(20, 9, choice, pic::string(30), WRAP | IMMEDIATE | colour(kStatusColour))
        .item(6, 6, " Player Last Name ", item_message("Print All Cards by Last Name"))
        .item(8, 12, " Year ", item_message("Print Cards Sorted by Year"))
        .item(10, 8, " Card Company ", item_message("Print Cards by Card Company"))
        .build();
  }();
  return screen;
}

// The width follows from the message, not the box: 30 characters from column 12 end at column 41.
// The first item's letter D falls on screen row 14, column 27, as in EXMASK.
const Screen& export_menu_screen() {
  static const Screen screen = [] {
    const Place choice = export_menu_choice();
    return ScreenBuilder(window(16, 41).at(10, 24).colour(0x4F).help("EXPORT_M"))
        .keep(11, 1, 6, 41)
        .keep(1, 37, 10, 5)
        .keep(1, 35, 1, 2)
        .keep(10, 1, 1, 2)
        .paint(2, 35, 9, 2, 0x00)
        .paint(10, 3, 1, 34, 0x00)
        .text(2, 5, "Select Export File Type...")
        .text(3, 1, line(34))
        .entry(2, 31)
        .entry(2, 31)
        .menu(16, 12, choice, pic::string(30), WRAP | IMMEDIATE | colour(kStatusColour))
        .item(5, 3, " Dbase III/Dbase III+ (*.DBF) ", item_message("Export to File \"CARDS.DBF\""))
        .item(7, 6, " ASCII Text File (*.TXT) ", item_message("Export to File \"CARDS.TXT\""))
        .build();
  }();
  return screen;
}

// The answer is field 2, between two placeholder entries. UPPER_CASE matters because the main menu
// compares EXIT_ANSWER with a capital Y only. The keep areas are the two corners that neither the
// box nor its shadow covers.
const Screen& leave_screen() {
  static const Screen screen = ScreenBuilder(window(4, 52).at(14, 15).colour(0x4F))
                                   .text(1, 1, double_box(3, 50))
                                   .paint(2, 51, 2, 2, 0x00)
                                   .paint(4, 3, 1, 50, 0x00)
                                   .keep(1, 51, 1, 2)
                                   .keep(4, 1, 1, 2)
                                   .text(2, 8, "Do You Really Want to Exit? (Y/N)")
                                   .entry(2, 41)
                                   .entry(2, 43, global(EXIT_ANSWER), pic::string(1), REQUIRED | UPPER_CASE)
                                   .entry(2, 44)
                                   .build();
  return screen;
}

}  // namespace vd::app
