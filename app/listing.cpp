// Modules VALDER08, VALDER09, VALDER10: LASTN_RPT, YEAR_RPT and CC_RPT, the printed listings of
// every card in the order of the name, year and company keys. The three are one procedure with
// a key and a heading line of their own; each keeps its own report structures and variables.
#include <string>

#include "app/files.h"
#include "app/globals.h"
#include "app/pictures.h"
#include "app/procedures.h"
#include "runtime/core/calendar.h"
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "runtime/files/file_statements.h"
#include "runtime/report/report_builder.h"
#include "runtime/report/report_output.h"
#include "runtime/report/report_print.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"

namespace vd::app {

namespace {

using namespace vd::rpt;

// One listing procedure's data: its two reports, their sections and the variables printed.
struct Listing {
  Report reset_report;    // the one-section printer report: a carriage return
  Section carriage_return;
  Report report;          // the listing
  Section detail, end;
  ReportVariable player_name;  // STRING(35)
  ReportVariable report_date;  // the date picture of format 4, holding TODAY
  int32_t date_shown = -1;     // the day the report date holds
};

// A printer report of page length 59 with no counters, header or footer; its only section is a
// single carriage return.
Report reset_report(Listing& l) {
  return ReportBuilder(report().page_length(59))
      .section(l.carriage_return, 0).cr()
      .build();
}

// The listing: page length 50, the page header of seven lines, one line per card, a closing CR
// and the page footer of two lines. `order_line` is the third line of the header as it stands,
// its leading blanks included.
Report listing_report(Listing& l, std::string_view order_line) {
  return ReportBuilder(report().page_length(50).line_counter(global(REPORT_LINE)).page_counter(global(REPORT_PAGE)))
      .page_header(7)
          .at(33).text("VALDERON LISTING").lf().cr()
          .at(24).text("As of Date:").blanks(2).variable(l.report_date, PIC_REPORT_DATE).at(58).lf().cr()
          .text(order_line).lf().lf().cr()
          .esc_si().lf().cr()
          .at(13).text("PLAYER'S NAME").at(53).text("COMPANY").at(77).text("NUMBER").at(90).text("YEAR")
          .at(103).text("PRICE").at(117).text("VALUE").lf().cr()
          .repeat('-', 131).cr().lf().cr()
      .section(l.detail, 1)
          .at(13).variable(l.player_name, 35)
          .at(53).field(CARDS2.field(CAR_COMPANY), 20)
          .at(77).field(CARDS2.field(CAR_NUMBER), 8)
          .at(90).field(CARDS2.field(CAR_YEAR), PIC_YEAR)
          .at(98).field(CARDS2.field(CAR_PRICE), PIC_CURRENCY10)
          .at(112).field(CARDS2.field(CAR_VALUE), PIC_CURRENCY10).cr().lf().cr()
      .section(l.end, 0).cr()
      .page_footer(2)
          .blanks(1).dc2().lf().cr()
          .blanks(36).text("PAGE").blanks(1).field(global(REPORT_PAGE), PIC_PAGE_NUMBER).cr().lf().cr().ff().cr()
      .build();
}

Listing make_listing(std::string_view order_line) {
  Listing l;
  l.reset_report = reset_report(l);
  l.report = listing_report(l, order_line);
  return l;
}

// The next card of the key, with its player name; false when the key has no more cards.
bool read_next_card(Listing& l) {
  if (eof(CARDS2)) return false;
  next(CARDS2);
  const std::string first = clip(read(CARDS2.field(CAR_FIRSTNAME)).bytes());
  const std::string last = clip(read(CARDS2.field(CAR_LASTNAME)).bytes());
  assign(l.player_name.place, Value::of_text(first + " " + last));
  return true;
}

// The report date := TODAY; formatted again only when the day has changed.
void set_report_date(Listing& l) {
  const int32_t day = today();
  if (day == l.date_shown) return;
  assign(l.report_date.place, Value::of_long(day));
  l.date_shown = day;
}

// Keys typed while the listing prints: Ctrl-Esc abandons it, any other key is dropped.
bool abandoned() {
  while (keyboard() != 0) {
    ask();
    if (keycode() == key::kCtrlEsc) return true;
  }
  return false;
}

// The card that was current before is current again; a GET that fails (no card was current)
// leaves the last card printed in the buffer.
void restore_card(uint32_t saved) { get(CARDS2, static_cast<int32_t>(saved)); }

// A listing whose bytes did not all reach the printer or the file is told once, at its end.
void tell_failure() {
  if (const int e = finish_printing()) stop("Error: " + failure_text(e) + " Printing Listing");
}

void run_listing(Listing& l, CardKey key) {
  bool done = false;
  const uint32_t saved = pointer(CARDS2);
  finish_printing();  // a job and a failure left from before are not this listing's
  print_section(l.carriage_return);
  close_report(l.reset_report);
  const MemosUnread cards_alone(CARDS2);  // the notes are not listed (GET still reads them)
  set(key_of(CARDS2, key));
  done = !read_next_card(l);
  set_report_date(l);
  open_report(l.report);
  while (!done) {
    print_section(l.detail);
    if (abandoned()) {
      close_report(l.report);
      restore_card(saved);
      return tell_failure();
    }
    done = !read_next_card(l);
    set_report_date(l);
  }
  print_section(l.end);
  abandoned();  // a Ctrl-Esc now ends the listing as its end does
  close_report(l.report);
  restore_card(saved);
  tell_failure();
}

}  // namespace

void LASTN_RPT() {
  static Listing l = make_listing(std::string(27, ' ') + "Sorted by Player Last Name");
  run_listing(l, CAR_NAME_KEY);
}

void YEAR_RPT() {
  static Listing l = make_listing(std::string(33, ' ') + "Sorted by Year");
  run_listing(l, CAR_YEAR_KEY);
}

void CC_RPT() {
  static Listing l = make_listing(std::string(29, ' ') + "Sorted by Card Company");
  run_listing(l, CAR_COMPANY_KEY);
}

}  // namespace vd::app
