// The application's procedures that are built, and their parameter variables.
#pragma once

#include <span>
#include <string>

#include "runtime/core/place.h"
#include "runtime/screen/screen_structure.h"

namespace vd::app {

void VALDERON();
void G_OPENFILES();
void G_RUNPROC();
void MAIN_MENU();
void SETUP_TAB();
void SETUP_UP();
void LEAVE();
void REPORT_MENU();
void EXPORT_EM();
void CONVERT_DBF();
void LASTN_RPT();
void YEAR_RPT();
void CC_RPT();
void CONVERT_ASC();
void TIMER();
void CARD_TABLE();
void CARD_UP();
void FULL_DISPLAY();
void SHOW_CARD();
void SHOW_LOGO();
// The file SHOW_CARD shows: the configuration's picture path and the card's file name run together.
std::string show_card_path();
// The logo file: KPZ.PCX in the current directory, else beside the program.
std::string logo_path();
void MAINMASK();
void CLRMAIN();
void PRTMASK();
void CLRPM();
void EXMASK();
void CLREX();

// G_RUNPROC's parameter: the command text, STRING(50).
std::span<const Place> G_RUNPROC_PARAMETERS();
const Screen& run_proc_screen();
Value G_RUNPROC_COMMAND();

}  // namespace vd::app
