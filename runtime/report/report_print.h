// Printing reports. A report is closed (its state's handle 0xFFFF) until open_report or the first
// section printed opens it, and stays open until close_report. The report keeps count of lines
// and breaks pages itself: a section that does not fit on the page gets the page footer (the rest
// of the page filled with line feeds) and the next page header before it. The line and page
// counters are ordinary variables the procedure may read and change between sections.
//
// Each statement clears the error code first; a failing open or write sets it to the DOS error
// (51 when a file cannot be registered as open) and nothing is raised: the counters are not
// advanced for a section that failed, and printing goes on with the next call.
#pragma once

#include "runtime/core/value.h"
#include "runtime/report/report_structure.h"

namespace vd {

// Opens the output and prints the first page header; nothing when the report is open.
void open_report(const Report& report);
// Prints the page footer (unless the device name begins with an asterisk) and closes the output.
void close_report(const Report& report);
// Prints the section as what it is for its report: its page header (a new page, without a footer),
// its page footer, or a detail section. A section that belongs to no report is filled and written
// to the printer.
void print_section(const Section& section);
// Writes the value, as text, to the printer.
void print_value(const Value& value);

}  // namespace vd
