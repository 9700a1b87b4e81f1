// Module VALDER05: CARD_TABLE, the collection browser. Six three-line rows of cards in player-name
// order under a highlight bar, the total value and number of cards at the bottom, a last-name
// locator, and the card form, the full display and the picture viewer for the highlighted card.
#include <string>

#include "app/card_entry.h"
#include "app/catalogue.h"
#include "app/files.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "app/pictures.h"
#include "app/procedures.h"
#include "app/table_page.h"
#include "runtime/core/clear.h"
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

// The list area: rows 5 to 22, columns 2 to 38; one card takes three rows.
constexpr int kListRow = 5, kListColumn = 2, kAreaRows = 18, kAreaColumns = 37, kRowsPerCard = 3;
constexpr int kLocatorRow = 22, kLocatorColumn = 60, kLocatorWidth = 20;

// Procedure variables, static as every procedure's are.
uint8_t NDX = 1;                   // the row of the highlight
uint8_t page_row = 5, page_column = 2;
bool found = false;
uint32_t target = 0;               // the record the next page build highlights
double total_value = 0, card_count = 0;
long count_it = 0;                 // the next shown entry of the target record enters the totals
long locator_length = 0;
std::string locator;               // the typed search text, kLocatorWidth characters
double old_value = 0;
long saved_action = 0;
long started = 1;

ScreenField line_field[3], locator_field, total_field, count_field;

const Screen& card_table_screen() {
  static const Screen screen = [] {
    constexpr uint8_t kKeyBox = 0x1E, kHeading = 0x34, kLabels = 0x30, kTotals = 0x34;
    const char v = '\xBA';
    ScreenBuilder b(window(24, 80).at(1, 1).colour(0x31).help("CARD_T"));
    b.text(1, 28, "BASEBALL CARD DISPLAY TABLE")
        // The frame: single lines across, a double line down column 40.
        .text(2, 1, line(39) + "\xD2" + line(40))
        .text(3, 40, std::string(1, v))
        .text(4, 1, line(39) + "\xB6")
        .text(5, 40, fill(16, 1, v))
        .text(21, 40, "\xC7" + line(40))
        .text(22, 40, std::string(1, v))
        .text(23, 1, line(39) + "\xD7" + line(40))
        .text(24, 40, std::string(1, v))
        .paint(3, 1, 1, 39, kHeading)
        .text(3, 4, "Card/Company & Year/Current Value", colour(kHeading))
        // The key box: six compartments and a shadow.
        .text(4, 49, box(13, 24, BoxStyle::DoubleSides), colour(kKeyBox))
        .text(5, 50, fill(11, 22, ' '), colour(kKeyBox));
    for (int r = 6; r <= 14; r += 2) b.text(r, 49, "\xC7" + line(22) + "\xB6", colour(kKeyBox));
    b.text(5, 56, "<Ins> Adds", colour(kKeyBox))
        .text(7, 55, "<Enter> Edits", colour(kKeyBox))
        .text(9, 55, "<Del> Deletes", colour(kKeyBox))
        .text(11, 55, "<Alt-F> Full", colour(kKeyBox))
        .text(13, 54, "<Alt-G> Graphic", colour(kKeyBox))
        .text(15, 52, "<Esc> Exit to Main", colour(kKeyBox))
        .paint(5, 73, 13, 2, 0x00)
        .paint(17, 51, 1, 22, 0x00)
        // The locator and the totals.
        .text(22, 42, "Search Last Name:")
        .display(kLocatorRow, kLocatorColumn, kLocatorWidth)
        .bind(locator_field)
        .text(24, 2, "Total Collection Value:", colour(kLabels))
        .text(24, 42, "Total Number of Cards:", colour(kLabels))
        .paint(24, 25, 1, 14, kTotals)
        .display(24, 26, PIC_TOTAL_VALUE, colour(kTotals))
        .bind(total_field)
        .paint(24, 64, 1, 16, kTotals)
        .display(24, 65, PIC_CARD_COUNT, colour(kTotals))
        .bind(count_field)
        // Fields 1 and 2, then the list: six instances of a bar over three lines of 35.
        .entry(24, 80)
        .entry(24, 80)
        .repeat(6, 1, kRowsPerCard, 0, Place::memory(Shape::byte_(), &NDX))
        .point(kListRow, kListColumn, kRowsPerCard, kAreaColumns, escape_to(2) | select_colour(reverse_colour(0x31)));
    for (int i = 0; i < 3; ++i) b.display(kListRow + i, 3, pic::string(35)).bind(line_field[i]);
    return b.end_repeat().build();
  }();
  return screen;
}

// The page: at most six cards, with what their rows show.
CardEntry& entry() {
  static CardEntry e;
  return e;
}
MemoryTable& page_table() { return entry().table; }
void blank_list();
void show_page();
TablePage& page() {
  static TablePage p(CARDS2, CAR_NAME_KEY, page_table(), 6,
                     {[] { entry().build(); }, [] { entry().key_to_record(); }, CardEntry::kRecord},
                     {NDX, [] { blank_list(); }, [] { show_page(); }});
  return p;
}

void set_ndx(long k) { NDX = static_cast<uint8_t>(k); }

// Entry k (in the entry buffer) shown in instance `instance`.
void show_entry(long instance) {
  set_ndx(instance);
  for (int i = 0; i < 3; ++i) assign(line_field[i].place(), entry().line(i));
}

void clear_card() { CARDS2.clear(); }

void show_page() {
  const uint8_t remembered = NDX;
  uint8_t highlight = remembered;
  const long n = page().count();
  for (long k = 1; k <= n; ++k) {
    page_table().get(k);
    show_entry(k);
    if (entry().record() == target) {
      highlight = static_cast<uint8_t>(k);
      if (count_it) {
        total_value += entry().shown_value();
        card_count += 1;
        count_it = 0;
      }
    }
  }
  set_ndx(highlight);
  target = 0;
  clear_card();
}

void blank_list() { blank_area(kListRow, kListColumn, kAreaRows, kAreaColumns); }

long action() { return to_long(read(ACTION())); }
void set_action(long a) { assign(ACTION(), Value::of_long(static_cast<int32_t>(a))); }

void show_locator() { assign(locator_field.place(), Value::of_text(locator)); }

// What the locator takes: the characters typed into it, and Backspace.
bool locator_key(uint16_t key) { return (key >= 32 && key <= 254) || key == key::kBackspace; }

// Any other key empties it, on the screen too: whatever it does (a move of the bar, the full
// display, a page turned), what was typed before it is no longer what the next search looks for.
void empty_locator() {
  locator_length = 0;
  locator.assign(kLocatorWidth, ' ');
  show_locator();
}

// A search for the typed last name: the page begins with the first card at or after it (or is
// the last page), highlighted.
void search() {
  CARDS2.record.set(CAR_LASTNAME, Value::of_text(clip(locator)));
  set(page().key(), page().key());
  next(CARDS2);
  if (error_code() != 0 && eof(CARDS2)) {
    set(page().key());
    previous(CARDS2);
  }
  target = pointer(CARDS2);
  // The page begins with the card found, the very first card of the key included.
  page().position_at(target);
  page().empty();
  page().fill_from_current();
}

// The form for an add, a change or a deletion; true when it was carried out. A form left without
// writing leaves no count pending for a later page.
bool run_form(long a) {
  set_action(a);
  count_it = a;
  call("CARD_UP");
  if (action() == 0) return true;
  count_it = 0;
  return false;
}

// The page built around the card the form has just written, which enters the totals as it is
// shown. A card in no key (all its name fields blank) is never shown: it is counted here.
void find_written_card() {
  const double value = CardEntry::value_of_record();
  target = pointer(CARDS2);
  page().find_target(target);
  if (count_it) {
    total_value += value;
    card_count += 1;
    count_it = 0;
  }
}

void add_card() {
  clear_card();
  set_action(ACTION_ADD);
  get(CARDS2, 0);
  if (run_form(ACTION_ADD)) find_written_card();
}

void on_list(uint16_t key) {
  // 1. An empty list starts an add.
  if (page().count() == 0) {
    clear_card();
    update_fields();
    set_action(ACTION_ADD);
    get(CARDS2, 0);
    count_it = ACTION_ADD;
    call("CARD_UP");
    const bool added = action() == 0;
    const double value = CardEntry::value_of_record();
    if (!added) count_it = 0;
    target = pointer(CARDS2);
    page().first_page();
    if (added && count_it) {  // the card is in no key
      total_value += value;
      card_count += 1;
      count_it = 0;
    }
    if (page().count() == 0) {
      started = 0;
      select_field(1);
    }
    return;
  }
  // 2. The locator.
  if (key >= 32 && key <= 254) {
    if (locator_length < kLocatorWidth) {
      locator = locator.substr(0, static_cast<size_t>(locator_length)) + static_cast<char>(key);
      ++locator_length;
    }
  } else if (key == key::kBackspace) {
    if (locator_length > 0) {
      --locator_length;
      locator = locator.substr(0, static_cast<size_t>(locator_length));
    }
  } else {
    empty_locator();
  }
  locator.resize(kLocatorWidth, ' ');
  show_locator();
  set_cursor(kLocatorRow, kLocatorColumn + static_cast<int>(locator_length));
  CARDS2.record.set(CAR_LASTNAME, Value::of_text(clip(locator)));
  // 3. A search runs only when typing pauses.
  const uint16_t waiting = keyboard();
  if ((waiting >= 32 && waiting <= 254) || waiting == key::kBackspace) return;
  // 4. The search.
  if (locator_length > 0) search();
  // 5. The keys of the list.
  switch (key) {
    case key::kIns: add_card(); break;
    case key::kEnter:
    case key::kCtrlEnter:
      if (!page().get_highlighted()) {
        target = pointer(CARDS2);
        page().find_target(target);
        break;
      }
      old_value = to_real(CARDS2.record.value(CAR_VALUE));
      if (!run_form(ACTION_CHANGE)) break;
      total_value -= old_value;
      card_count -= 1;
      find_written_card();
      break;
    case key::kDel:
      if (!page().get_highlighted()) break;
      old_value = to_real(CARDS2.record.value(CAR_VALUE));
      if (!run_form(ACTION_DELETE)) break;
      count_it = 0;  // nothing is left to count
      total_value -= old_value;
      card_count -= 1;
      page().same_page();
      break;
    case key::kDown:
      page().position_after_last();
      found = page().read_forward();
      if (found) {
        scroll_area(kListRow, kListColumn, kAreaRows, kAreaColumns, kRowsPerCard);
        page_table().get(page().count());
        show_entry(NDX);
        clear_card();
      }
      break;
    case key::kPgDn: page().page_down(); break;
    case key::kCtrlPgDn: page().to_last_page(); break;
    case key::kUp:
      page().position_before_first();
      found = page().read_backward();
      if (found) {
        scroll_area(kListRow, kListColumn, kAreaRows, kAreaColumns, -kRowsPerCard);
        page_table().get(1);
        show_entry(NDX);
        clear_card();
      }
      break;
    case key::kPgUp: page().page_up(); break;
    case key::kCtrlPgUp: page().to_first_page(); break;
    default: break;
  }
}

// Alt-F and Alt-G: the highlighted card shown by another procedure, then the page again.
void show_highlighted(const char* procedure) {
  if (field() == 3) page().get_highlighted();
  call(procedure);
  page().same_page();
}

}  // namespace

void CARD_TABLE() {
  saved_action = action();
  open_screen(card_table_screen());
  idle_procedure([] { call("TIMER"); }, 0);
  set_cursor();
  total_value = card_count = 0;
  set_ndx(1);
  page_row = static_cast<uint8_t>(field_row(3));
  page_column = static_cast<uint8_t>(field_column(3));
  started = 1;
  locator_length = 0;
  locator.assign(kLocatorWidth, ' ');
  // The totals pass over every card.
  const int background = colour_at(page_row, page_column, ColourPart::Background);
  set_hue(background, background);
  set(CARDS2);
  {
    const MemosUnread cards_alone(CARDS2);  // the totals need the values alone
    while (!eof(CARDS2)) {
      next(CARDS2);
      if (error_code() != 0) break;
      total_value += entry().value_of_record();
      card_count += 1;
    }
  }
  set_hue();
  set_ndx(1);
  page().first_page();
  started = 1;

  table_loop(saved_action, started,
             {.show =
                  [] {
                    assign(total_field.place(), Value::of_real(total_value));
                    assign(count_field.place(), Value::of_real(card_count));
                  },
              .alerts = {key::alt('G'), key::alt('F')},
              .own_key =
                  [](uint16_t key) {
                    if (key == key::alt('G')) show_highlighted("SHOW_CARD");
                    else if (key == key::alt('F')) show_highlighted("FULL_DISPLAY");
                    else return false;
                    return true;
                  },
              .point =
                  [](uint16_t key) {
                    if (key == key::kEsc) {  // back to the first field, the locator cleared
                      select_field(1);
                      empty_locator();
                      set_cursor();
                    } else {
                      select_field(3);
                      empty_locator();
                      set_cursor(kLocatorRow, kLocatorColumn);
                    }
                  },
              .list =
                  [](uint16_t key) {
                    on_list(key);
                    return true;
                  },
              .each_key =
                  [](uint16_t key) {
                    if (!locator_key(key) && locator_length > 0) empty_locator();
                  }});
  page().empty();
  idle_procedure();
}

}  // namespace vd::app
