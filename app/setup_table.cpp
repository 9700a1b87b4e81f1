// Module VALDER02: SETUP_TAB, the configuration table. The card table's pattern on CONFIG2 in
// FIG:PICTUREKEY order, with a page of one entry (the picture path, the scanner path and the
// scanner program), no totals and no locator; SETUP_UP is its form. Ins adds only while the file
// is empty: with the configuration record there it goes back to the main menu.
#include <string>

#include "app/catalogue.h"
#include "app/files.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "app/procedures.h"
#include "app/table_page.h"
#include "runtime/core/errors.h"
#include "runtime/core/memory_table.h"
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

// The value area: rows 6 to 10, columns 17 to 38 of the window; one entry takes all five rows.
constexpr int kListRow = 6, kListColumn = 17, kAreaRows = 5, kAreaColumns = 22;
constexpr uint8_t kArea = 0x31;

// Procedure variables, static as every procedure's are.
uint8_t NDX = 1;
uint8_t page_row = 13, page_column = 17;  // the value area on the screen, from the point field
uint32_t target = 0;  // the record the next page build highlights
long saved_action = 0;
long started = 1;

ScreenField value_field[3];  // the picture path, the scanner path, the scanner program

const Screen& setup_table_screen() {
  static const Screen screen = [] {
    constexpr char kDown = '\xB3';
    ScreenBuilder b(window(16, 42).at(8, 1).colour(0x4F).help("SETUP_TA"));
    b.text(2, 11, "Default Configuration")
        .text(4, 1, line(14) + "\xC2" + line(25))
        .text(5, 15, fill(7, 1, kDown))
        .text(12, 1, line(14) + "\xC1" + line(25))
        .text(6, 2, "PCX Path")
        .text(8, 2, "Scanner Path")
        .text(10, 2, "Scanner EXE")
        .text(14, 7, "<Enter> Edits   <Del> Deletes")
        .paint(6, 17, 5, 22, kArea)
        .paint(2, 41, 14, 2, 0x00)  // shadow
        .paint(16, 3, 1, 40, 0x00)
        .keep(1, 41, 1, 2)
        .keep(16, 1, 1, 2)
        .entry(14, 36)
        .entry(14, 36)
        .repeat(1, 1, kAreaRows, 0, Place::memory(Shape::byte_(), &NDX))
        .point(kListRow, kListColumn, kAreaRows, kAreaColumns,
               escape_to(2) | colour(kArea) | select_colour(reverse_colour(kArea)));
    for (int i = 0; i < 3; ++i) b.display(kListRow + 2 * i, 18, pic::string(20), colour(kArea)).bind(value_field[i]);
    return b.end_repeat().build();
  }();
  return screen;
}

// The page: at most one configuration record, with what its instance shows.
enum EntryField : size_t { kRecord, kPicturePath, kScannerPath, kScannerName };
const FieldDef kEntryFields[] = {
    {"RECORD", Shape::long_(), 0},
    {"PICTUREPATH", Shape::string(20), 4},
    {"SCANNERPATH", Shape::string(20), 24},
    {"SCANNERNAME", Shape::string(20), 44},
};
constexpr size_t kEntrySize = 64;

MemoryTable& page_table() {
  static MemoryTable t(kEntryFields, kEntrySize);
  return t;
}
void blank_list();
void show_page();
TablePage& page() {
  static TablePage p(CONFIG2, FIG_PICTUREKEY, page_table(), 1,
                     {[] {
                        Group& e = page_table().buffer();
                        e.set(kRecord, Value::of_long(static_cast<int32_t>(pointer(CONFIG2))));
                        e.set(kPicturePath, CONFIG2.record.value(FIG_PICTUREPATH));
                        e.set(kScannerPath, CONFIG2.record.value(FIG_SCANNERPATH));
                        e.set(kScannerName, CONFIG2.record.value(FIG_SCANNERNAME));
                      },
                      [] { CONFIG2.record.set(FIG_PICTUREPATH, page_table().buffer().value(kPicturePath)); },
                      kRecord},
                      {NDX, [] { blank_list(); }, [] { show_page(); }});
  return p;
}

void set_ndx(long k) { NDX = static_cast<uint8_t>(k); }
long action() { return to_long(read(ACTION())); }
void set_action(long a) { assign(ACTION(), Value::of_long(static_cast<int32_t>(a))); }

uint32_t entry_record() { return static_cast<uint32_t>(to_long(page_table().buffer().value(kRecord))); }

void show_entry(long instance) {
  set_ndx(instance);
  for (size_t i = 0; i < 3; ++i) assign(value_field[i].place(), page_table().buffer().value(kPicturePath + i));
}

void show_page() {
  uint8_t highlight = NDX;
  const long n = page().count();
  for (long k = 1; k <= n; ++k) {
    page_table().get(k);
    show_entry(k);
    if (entry_record() == target) highlight = static_cast<uint8_t>(k);
  }
  set_ndx(highlight);
  target = 0;
  CONFIG2.clear();
}

void blank_list() { blank_area(page_row, page_column, kAreaRows, kAreaColumns); }

// The form for an add, a change or a deletion; true when it was carried out.
bool run_form(long a) {
  set_action(a);
  call("SETUP_UP");
  return action() == 0;
}

void find_written_record() {
  target = pointer(CONFIG2);
  page().find_target(target);
}

// The list completed with `key`; false when the procedure leaves.
bool on_list(uint16_t key) {
  if (page().count() == 0) {
    CONFIG2.clear();
    update_fields();
    set_action(ACTION_ADD);
    get(CONFIG2, 0);
    call("SETUP_UP");
    target = pointer(CONFIG2);
    page().first_page();
    if (page().count() == 0) {
      started = 0;
      select_field(1);
    }
    return true;
  }
  switch (key) {
    case key::kIns:
      if (records(CONFIG2) >= 1) return false;  // one configuration record is all there is
      CONFIG2.clear();
      set_action(ACTION_ADD);
      get(CONFIG2, 0);
      if (run_form(ACTION_ADD)) find_written_record();
      break;
    case key::kEnter:
    case key::kCtrlEnter:
      if (!page().get_highlighted()) {
        target = pointer(CONFIG2);
        page().find_target(target);
        break;
      }
      if (run_form(ACTION_CHANGE)) find_written_record();
      break;
    case key::kDel:
      if (page().get_highlighted() && run_form(ACTION_DELETE)) page().same_page();
      break;
    case key::kDown:
      page().position_after_last();
      if (page().read_forward()) {
        scroll_area(page_row, page_column, kAreaRows, kAreaColumns, kAreaRows);
        page_table().get(page().count());
        show_entry(NDX);
        CONFIG2.clear();
      }
      break;
    case key::kPgDn: page().page_down(); break;
    case key::kCtrlPgDn: page().to_last_page(); break;
    case key::kUp:
      page().position_before_first();
      if (page().read_backward()) {
        scroll_area(page_row, page_column, kAreaRows, kAreaColumns, -kAreaRows);
        page_table().get(1);
        show_entry(NDX);
        CONFIG2.clear();
      }
      break;
    case key::kPgUp: page().page_up(); break;
    case key::kCtrlPgUp: page().to_first_page(); break;
    default: break;
  }
  return true;
}

}  // namespace

void SETUP_TAB() {
  saved_action = action();
  open_screen(setup_table_screen());
  idle_procedure([] { call("TIMER"); }, 0);
  set_cursor();
  set_ndx(1);
  page_row = static_cast<uint8_t>(field_row(3));
  page_column = static_cast<uint8_t>(field_column(3));
  started = 1;
  page().first_page();

  table_loop(saved_action, started,
             {.point = [](uint16_t key) { select_field(key == key::kEsc ? 1 : 3); }, .list = on_list});
  page().empty();
  idle_procedure();
}

}  // namespace vd::app
