// The steps every form procedure shares: the form's screen opened with the timer as its idle
// procedure, then one key at a time until the user leaves or the form's last step is done.
// Ctrl-Esc leaves at once; Ctrl-Enter completes every field; Esc on the first field leaves. The
// procedure supplies only what differs: what it shows, and what each of its fields does.
#pragma once

#include <cstdint>
#include <functional>

#include "app/form_write.h"
#include "runtime/screen/screen_builder.h"

namespace vd::app {

struct FormKeys {
  std::function<void()> show = {};      // before each key, unless a complete-all pass moves on
  std::function<void()> after_key = {}; // after each key that stays in the form
  std::function<bool(uint16_t key)> field_done = {}; // the step of the field completed; true leaves
};

// The key loop alone, on a screen already open.
void form_loop(const FormKeys& keys);

// A form over a record: the record and memo as they were kept in the save list while the user
// edits, the key loop run, the save list's entry freed afterwards. The record to read again is the
// one in the buffer, none for an add.
void run_form(const vd::Screen& screen, FormWrite& w, const FormKeys& keys);

// ACTION as a number.
int form_action();

// The message line of a card or configuration form: FORM_MESSAGE centred in 30 and shown in its
// field.
void show_form_message(vd::ScreenField& message_field);

// FORM_MESSAGE says what the write step will do, for an action that writes.
void say_action();

// Enter, or a complete-all pass, which comes without a key.
bool continues(uint16_t key);

// A pause that asks for Enter before the write step: Enter goes on to the write field; any other
// key beeps and stays.
void confirm_pause(uint16_t key, int pause_field, int write_field);

}  // namespace vd::app
