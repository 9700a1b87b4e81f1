/*
 * Binds procedure names to the functions that carry them out, and keeps a separate, hand-written
 * record of which procedure calls which. At run time a call by name goes through the catalogue
 * alone; the edge table plays no part in it. The two meet only in the printed listing, which walks
 * the procedures in catalogue order and picks out the edges whose caller has the same name. A name
 * must therefore be spelled alike in both tables.
 */
#include "app/catalogue.h"

#include <map>
#include <vector>

#include "app/procedures.h"

namespace vd::app {

namespace {



// Listing data only: adding a row makes nothing callable, and a new call in a procedure shows up
// here only if a row is added by hand. Row order within one caller is the order in which its
// callees are printed.
const CallEdge kCalls[] = {
    {"VALDERON", "G_OPENFILES", false},  {"VALDERON", "SHOW_LOGO", false},  {"VALDERON", "MAIN_MENU", false},
    {"MAIN_MENU", "SETUP_TAB", false},   {"MAIN_MENU", "EXPORT_EM", false}, {"MAIN_MENU", "CARD_TABLE", false},
    {"MAIN_MENU", "REPORT_MENU", false}, {"MAIN_MENU", "G_RUNPROC", false}, {"MAIN_MENU", "LEAVE", false},
    {"MAIN_MENU", "CLRMAIN", false},     {"MAIN_MENU", "MAINMASK", true},   {"G_RUNPROC", "G_OPENFILES", false},
    {"CARD_TABLE", "CARD_UP", false},    {"CARD_TABLE", "FULL_DISPLAY", false},
    {"CARD_TABLE", "SHOW_CARD", false},  {"CARD_TABLE", "TIMER", true},     {"SETUP_TAB", "SETUP_UP", false},
    {"SETUP_TAB", "TIMER", true},        {"REPORT_MENU", "LASTN_RPT", false},
    {"REPORT_MENU", "YEAR_RPT", false},  {"REPORT_MENU", "CC_RPT", false},  {"REPORT_MENU", "CLRPM", false},
    {"REPORT_MENU", "PRTMASK", true},    {"EXPORT_EM", "CONVERT_DBF", false},
    {"EXPORT_EM", "CONVERT_ASC", false}, {"EXPORT_EM", "CLREX", false},     {"EXPORT_EM", "EXMASK", true},
    {"MAINMASK", "TIMER", false},        {"PRTMASK", "TIMER", false},       {"EXMASK", "TIMER", false},
    {"CARD_UP", "TIMER", true},          {"FULL_DISPLAY", "TIMER", true},   {"SETUP_UP", "TIMER", true},
    {"LEAVE", "TIMER", true},
};

const BinaryModule kBinaryModules[] = {{"GRAPH.BIN", 79}, {"DBIII.BIN", 21}};

}  // namespace

// The row order below is also the order of the printed listing.
const Catalogue& catalogue() {
  // Built at first use, so that every module's parameter variables exist by then.
  static const Procedure kProcedures[] = {
      {"VALDERON", "VALDERON.PRO", {}, VALDERON},
      {"G_OPENFILES", "VALDERON.PRO", {}, G_OPENFILES},
      {"G_RUNPROC", "VALDERON.PRO", G_RUNPROC_PARAMETERS(), G_RUNPROC},
      {"MAIN_MENU", "VALDER01.PRO", {}, MAIN_MENU},
      {"SETUP_TAB", "VALDER02.PRO", {}, SETUP_TAB},
      {"SETUP_UP", "VALDER03.PRO", {}, SETUP_UP},
      {"LEAVE", "VALDER04.PRO", {}, LEAVE},
      {"CARD_TABLE", "VALDER05.PRO", {}, CARD_TABLE},
      {"CARD_UP", "VALDER06.PRO", {}, CARD_UP},
      {"REPORT_MENU", "VALDER07.PRO", {}, REPORT_MENU},
      {"LASTN_RPT", "VALDER08.PRO", {}, LASTN_RPT},
      {"YEAR_RPT", "VALDER09.PRO", {}, YEAR_RPT},
      {"CC_RPT", "VALDER10.PRO", {}, CC_RPT},
      {"EXPORT_EM", "VALDER11.PRO", {}, EXPORT_EM},
      {"FULL_DISPLAY", "VALDER12.PRO", {}, FULL_DISPLAY},
      {"TIMER", "TIMER.PRO", {}, TIMER},
      {"SHOW_CARD", "SHOWCARD.PRO", {}, SHOW_CARD},
      {"SHOW_LOGO", "SHOWLOGO.PRO", {}, SHOW_LOGO},
      {"CONVERT_DBF", "CONDBF.PRO", {}, CONVERT_DBF},
      {"CONVERT_ASC", "CONASC.PRO", {}, CONVERT_ASC},
      {"MAINMASK", "MAINMASK.PRO", {}, MAINMASK},
      {"CLRMAIN", "CLRMAIN.PRO", {}, CLRMAIN},
      {"PRTMASK", "PRTMASK.PRO", {}, PRTMASK},
      {"CLRPM", "CLRPM.PRO", {}, CLRPM},
      {"EXMASK", "EXMASK.PRO", {}, EXMASK},
      {"CLREX", "CLREX.PRO", {}, CLREX},
  };
  // The rows are static like the catalogue itself, so they last as long as anything it may keep of
  // them.
  static const Catalogue c(kProcedures);
  return c;
}

void call(std::string_view name, std::initializer_list<Value> arguments) { catalogue().call(name, arguments); }

std::span<const CallEdge> call_table() { return kCalls; }
std::span<const BinaryModule> binary_modules() { return kBinaryModules; }

// CARD_TABLE, for example, gives "CARD_TABLE (VALDER05.PRO): CARD_UP, FULL_DISPLAY, SHOW_CARD;
// TIMER as idle procedure".
void print_call_table(std::ostream& out) {
  // Callers in catalogue order; for each, what it calls, then what it installs as idle procedure.
  for (const Procedure& p : catalogue().procedures()) {
    std::string calls, idle;
    for (const CallEdge& e : kCalls) {
      // An edge whose caller has no catalogue row matches no pass of the outer loop and is left
      // out silently.
      if (e.caller != p.name) continue;
      std::string& list = e.as_idle ? idle : calls;
      if (!list.empty()) list += ", ";
      list += e.callee;
    }
    // Procedures that call nothing, such as TIMER, get no line.
    if (calls.empty() && idle.empty()) continue;
    out << p.name << " (" << p.module << "): " << calls;
    // The semicolon only separates two lists: CARD_UP, with no direct calls, prints "CARD_UP
    // (VALDER06.PRO): TIMER as idle procedure".
    if (!idle.empty()) out << (calls.empty() ? "" : "; ") << idle << " as idle procedure";
    out << '\n';
  }
}

}  // namespace vd::app
