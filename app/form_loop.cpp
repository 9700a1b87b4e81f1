/*
 * Drives a form one accepted key at a time, handing each field's step to the callbacks in
 * FormKeys. run_form wraps that loop in set-up and clean-up, keeping the record as opened and its
 * number for write_step to compare and read again. The small helpers serve message lines and
 * confirming pauses.
 */
#include "app/form_loop.h"

#include <string>

#include "app/catalogue.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

using namespace vd::scr;

void form_loop(const FormKeys& keys) {
  for (;;) {
    if (keys.show && !passing_through()) keys.show();
    alert_key();
    alert_key(key::kCtrlEnter);
    alert_key(key::kCtrlEsc);
    accept();
    const uint16_t key = keycode();
    if (key == key::kCtrlEsc) break;
    if (keys.after_key) keys.after_key();
    // Ctrl-Enter itself never reaches field_done; the fields it completes come round with key 0,
    // which continues() accepts like Enter.
    if (key == key::kCtrlEnter) {
      complete_screen();
      continue;
    }
    if (field() == 1 && key == key::kEsc) break;
    if (keys.field_done && keys.field_done(key)) break;
  }
}

void run_form(const Screen& screen, FormWrite& w, const FormKeys& keys) {
  open_screen(screen);
  idle_procedure([] { call("TIMER"); }, 0);
  set_cursor();
  w.saves.store();
  // Entry 1 must hold the record before any editing: write_step fetches it to detect another
  // station's change.
  w.saves.table().add();
  display_fields();
  w.record = w.write_action == ACTION_ADD ? 0 : pointer(w.file);
  form_loop(keys);
  // A save list can outlive the form, so it is emptied here for the next form's copy to be entry 1
  // again.
  w.saves.table().free();
  idle_procedure();
}

int form_action() { return to_long(read(ACTION())); }

void show_form_message(ScreenField& message_field) {
  const std::string text = center(read(global(FORM_MESSAGE)).bytes(), 30);
  assign(global(FORM_MESSAGE), Value::of_text(text));
  assign(message_field.place(), Value::of_text(text));
}

void say_action() {
  const char* text = nullptr;
  switch (form_action()) {
    case ACTION_ADD: text = "Record will be Added"; break;
    case ACTION_CHANGE: text = "Record will be Changed"; break;
    case ACTION_DELETE: text = "Press Enter to Delete"; break;
    default: return;
  }
  assign(global(FORM_MESSAGE), Value::of_text(text));
}

bool continues(uint16_t key) { return key == key::kEnter || key == key::kCtrlEnter || key == 0; }

// With pause_field 4 and write_field 3, Enter selects field 3, while Esc beeps and selects 4
// again.
void confirm_pause(uint16_t key, int pause_field, int write_field) {
  if (continues(key)) {
    select_field(write_field);
  } else {
    error_beep();
    select_field(pause_field);
  }
}

}  // namespace vd::app
