// The application's procedures that are built, and their parameter variables.
#pragma once

#include <span>

#include "runtime/core/place.h"
#include "runtime/screen/screen_structure.h"

namespace vd::app {

void VALDERON();
void G_OPENFILES();
void G_RUNPROC();
void MAIN_MENU();
void LEAVE();
void REPORT_MENU();
void EXPORT_EM();
void CONVERT_DBF();
void TIMER();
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
