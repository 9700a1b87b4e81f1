// Module VALDER03: SETUP_UP, the configuration form. The card form's pattern on CONFIG2: adds,
// changes or deletes the configuration record in the record buffer as ACTION asks (1, 2, 3),
// ACTION 0 afterwards when that was done. Before the record is written its paths are tidied: each
// ends with a separator, and the program name begins without one.
#include <string>
#include <string_view>

#include "app/catalogue.h"
#include "app/files.h"
#include "app/form_loop.h"
#include "app/form_write.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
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

constexpr int kWriteField = 5, kDeletePause = 6;
constexpr size_t kPathWidth = 20;

ScreenField message_field;

// No position of its own: the window placement puts it beside the table's point field.
const Screen& setup_form_screen() {
  static const Screen screen = ScreenBuilder(window(9, 40).colour(0x20).help("SETUP_F"))
                                   .text(1, 1, double_box(8, 38))
                                   .paint(2, 39, 8, 2, 0x00)  // shadow
                                   .paint(9, 3, 1, 38, 0x00)
                                   .keep(1, 39, 1, 2)
                                   .keep(9, 1, 1, 2)
                                   .text(2, 6, "Configuration Entry/Edit Form")
                                   .display(3, 5, 30, colour(0x28))
                                   .bind(message_field)
                                   .text(4, 3, "PCX Path    :")
                                   .text(5, 3, "Scanner Path:")
                                   .text(6, 3, "Scanner EXE :")
                                   .entry(3, 35)
                                   .entry(4, 16, CONFIG2.field(FIG_PICTUREPATH), pic::string(20), UPPER_CASE | LEFT_JUSTIFY)
                                   .entry(5, 16, CONFIG2.field(FIG_SCANNERPATH), pic::string(20), UPPER_CASE | LEFT_JUSTIFY)
                                   .entry(6, 16, CONFIG2.field(FIG_SCANNERNAME), pic::string(20), UPPER_CASE | LEFT_JUSTIFY)
                                   .entry(6, 36)
                                   .pause(6, 36, "")
                                   .build();
  return screen;
}

SaveList& save_list() {
  static SaveList saves(CONFIG2);
  return saves;
}

bool separator(char c) { return c == '\\' || c == '/'; }

// A directory ends with its separator: a "/" is appended when there is room and the path does
// not end with one already (a "\\", as older stations wrote it, counts too and still works: names
// are resolved with either). What a blank path stands for is given by `blank`.
void end_with_separator(ConfigField f, std::string_view blank) {
  std::string path = clip(CONFIG2.record.value(f).bytes());
  if (path.empty()) path = blank;
  else if (!separator(path.back()) && path.size() < kPathWidth) path += '/';
  CONFIG2.record.set(f, Value::of_text(path));
}

// The program's name follows its directory's separator directly: one it begins with goes.
void begin_without_separator(ConfigField f) {
  const std::string name = CONFIG2.record.value(f).bytes();
  if (!name.empty() && separator(name.front())) CONFIG2.record.set(f, Value::of_text(name.substr(1)));
}

void tidy() {
  // No scanner directory: the program's name alone, which is looked for along PATH.
  end_with_separator(FIG_SCANNERPATH, "");
  // No picture directory: the collection's own. It is written out, because the configuration
  // table finds its record through the picture path's key, which leaves blank values out.
  end_with_separator(FIG_PICTUREPATH, "./");
  begin_without_separator(FIG_SCANNERNAME);
  display_fields();
}

}  // namespace

void SETUP_UP() {
  FormWrite w{CONFIG2, save_list(), "CONFIG2", form_action()};
  run_form(setup_form_screen(), w,
           {.show = [] { show_form_message(message_field); },
            .after_key = say_action,
            .field_done = [&w](uint16_t key) {
              switch (field()) {
                case 1:
                  if (form_action() == ACTION_DELETE) select_field(kDeletePause);
                  return false;
                case kWriteField:
                  if (w.write_action != 0) tidy();
                  return write_step(w) == WriteOutcome::Done;
                case kDeletePause: confirm_pause(key, kDeletePause, kWriteField); return false;
                default: return false;
              }
            }});
}

}  // namespace vd::app
