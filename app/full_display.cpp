// Module VALDER12: FULL_DISPLAY, the card in the record buffer shown whole, its notes included,
// until the user presses Enter. It runs the steps of the card form with ACTION 0: nothing is
// written.
#include "app/catalogue.h"
#include "app/files.h"
#include "app/form_loop.h"
#include "app/form_write.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "app/pictures.h"
#include "app/procedures.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_builder.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

namespace {

using namespace vd::scr;

// The display fields, in the order they are filled from the record buffer.
ScreenField shown[8];
constexpr size_t kShownFields[8] = {CAR_FIRSTNAME, CAR_LASTNAME, CAR_COMPANY, CAR_NUMBER,
                                    CAR_YEAR,      CAR_PRICE,    CAR_VALUE,   CAR_SCANIMAGE};
ScreenField notes_mark;  // the empty field where the notes go

const Picture& notes_line_picture() {
  static const Picture p = pic::string(30);
  return p;
}

const Screen& full_display_screen() {
  static const Screen screen = [] {
    return ScreenBuilder(window(18, 52).at(5, 16).colour(0x4F).help("FULL_D"))
        .paint(2, 51, 17, 2, 0x00)
        .paint(18, 3, 1, 49, 0x00)
        .keep(1, 51, 1, 2)
        .keep(18, 1, 1, 2)
        .text(2, 14, "Full Card Display Screen")
        .text(3, 1, line(50))
        .text(4, 2, "First Name  :")
        .text(5, 2, "Last Name   :")
        .text(6, 2, "Company     :")
        .text(7, 2, "Number      :")
        .text(8, 2, "Year        :")
        .text(9, 2, "Cost        :")
        .text(10, 2, "Value       :")
        .text(11, 2, "Scan Image  :")
        .text(12, 2, "Notes       :")
        .display(4, 15, 15).bind(shown[0])
        .display(5, 15, 20).bind(shown[1])
        .display(6, 15, 20).bind(shown[2])
        .display(7, 15, 8).bind(shown[3])
        .display(8, 21, PIC_YEAR).bind(shown[4])
        .display(9, 15, PIC_CURRENCY10).bind(shown[5])
        .display(10, 15, PIC_CURRENCY10).bind(shown[6])
        .display(11, 15, 12).bind(shown[7])
        .display(12, 15, 12).bind(notes_mark)
        .entry(12, 27)
        .paint(17, 16, 1, 1, 0x4A)
        .pause(17, 16, "Press Enter to Continue", FROM_MAP)  // in the colour painted there
        .entry(17, 39)
        .pause(17, 39, "")
        .build();
  }();
  return screen;
}

SaveList& save_list() {
  static SaveList saves(CARDS2);
  return saves;
}

// The card's fields, then its notes in four rows of 30 from where the notes go, in that cell's
// colour.
void show_card() {
  for (size_t i = 0; i < 8; ++i) assign(shown[i].place(), CARDS2.record.value(kShownFields[i]));
  const int row = field_row(notes_mark), column = field_column(notes_mark);
  set_hue(colour_at(row, column, ColourPart::Foreground), colour_at(row, column, ColourPart::Background));
  for (int i = 0; i < 4; ++i)
    show_value(row + i, column, CARDS2.memo.value(CAR_NOTES, static_cast<size_t>(i)), &notes_line_picture());
  set_hue();
}

}  // namespace

void FULL_DISPLAY() {
  FormWrite w{CARDS2, save_list(), "CARDS2", form_action()};
  run_form(full_display_screen(), w,
           {.show = show_card,
            .field_done = [&w](uint16_t key) {
              switch (field()) {
                case 2:  // "Press Enter to Continue"
                  if (!continues(key)) {
                    error_beep();
                    select_field(2);
                  }
                  return false;
                case 3: return write_step(w) == WriteOutcome::Done;
                case 4: confirm_pause(key, 4, 3); return false;
                default: return false;
              }
            }});
}

}  // namespace vd::app
