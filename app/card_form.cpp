// Module VALDER06: CARD_UP, the card form. Adds the card in the record buffer, changes it or
// deletes it, as ACTION asks (1, 2, 3); ACTION is 0 afterwards when that was done, and keeps its
// value when the user left the form. Nothing is held while the user edits: the write step reads
// the card again under a hold and refuses to overwrite another station's change.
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

ScreenField message_field;

// The notes: one text of 120 characters over the memo's four lines of 30.
Place notes() { return Place::memory(Shape::string(120), CARDS2.memo.data()); }

const Screen& card_form_screen() {
  static const Screen screen = [] {
    constexpr uint8_t kHint = 0x24;
    return ScreenBuilder(window(18, 56).at(5, 18).colour(0x20).help("CARD_F"))
        .text(1, 1, double_box(17, 54))
        .paint(2, 55, 17, 2, 0x00)
        .paint(18, 3, 1, 52, 0x00)
        .keep(1, 55, 1, 2)
        .keep(18, 1, 1, 2)
        .text(2, 18, "Card Entry/Edit Form")
        .display(3, 13, 30, colour(0x28))
        .bind(message_field)
        .text(4, 6, "Last Name :")
        .text(5, 6, "First Name:")
        .text(6, 6, "Company   :")
        .text(7, 6, "Number    :")
        .text(8, 6, "Year      :")
        .text(9, 6, "Cost      :")
        .text(10, 6, "Value     :")
        .text(11, 6, "Scan Image:")
        .text(12, 6, "Notes     :")
        .text(11, 30, "(Must End in \"", colour(kHint))
        .text(11, 44, ".PCX", colour(0xA4))
        .text(11, 48, "\")", colour(kHint))
        .entry(3, 43)
        .entry(4, 17, CARDS2.field(CAR_LASTNAME), pic::string(20), LEFT_JUSTIFY)
        .entry(5, 17, CARDS2.field(CAR_FIRSTNAME), pic::string(15), LEFT_JUSTIFY)
        .entry(6, 17, CARDS2.field(CAR_COMPANY), pic::string(20), LEFT_JUSTIFY)
        .entry(7, 17, CARDS2.field(CAR_NUMBER), pic::string(8), LEFT_JUSTIFY | NUM_LOCK)
        .entry(8, 23, CARDS2.field(CAR_YEAR), PIC_YEAR, NUM_LOCK | INSERT)
        .entry(9, 17, CARDS2.field(CAR_PRICE), PIC_CURRENCY10, NUM_LOCK | INSERT)
        .entry(10, 17, CARDS2.field(CAR_VALUE), PIC_CURRENCY10, NUM_LOCK | INSERT)
        .entry(11, 17, CARDS2.field(CAR_SCANIMAGE), pic::string(12), UPPER_CASE | LEFT_JUSTIFY)
        .text_box(12, 17, 4, 30, notes(), LEFT_JUSTIFY)
        .entry(12, 47)
        .pause(12, 47, "")
        .build();
  }();
  return screen;
}

SaveList& save_list() {
  static SaveList saves(CARDS2);
  return saves;
}

}  // namespace

void CARD_UP() {
  FormWrite w{CARDS2, save_list(), "CARDS2", form_action()};
  run_form(card_form_screen(), w,
           {.show = [] { show_form_message(message_field); },
            .after_key = say_action,
            .field_done = [&w](uint16_t key) {
              switch (field()) {
                case 1:
                  if (form_action() == ACTION_DELETE) select_field(12);  // a deletion asks only for Enter
                  return false;
                case 11: return write_step(w) == WriteOutcome::Done;
                case 12: confirm_pause(key, 12, 11); return false;  // Enter deletes
                default: return false;
              }
            }});
}

}  // namespace vd::app
