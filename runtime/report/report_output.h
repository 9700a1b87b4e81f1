// Where a report's bytes go: the printer (DOS's standard printer handle 4, which the printer
// layer turns into the sink VALDERON_PRINTER names) or a file named by the report. A file is
// registered in the open-file table while the report has it open.
//
// Bytes are gathered per output and written in blocks of 16 KB, and whatever is left when the
// report closes (and, for the printer, when printing finishes): a listing of a million lines
// costs a few thousand system calls, not a million. A write that fails is told by the call whose
// bytes filled the block, or by the closing.
//
// Every failure of an open or a write is posted in the error code (the DOS error, or 51 when the
// file cannot be registered) and also remembered, the first one only, until finish_printing()
// hands it over: the engine goes on printing as if nothing had happened, and the procedure that
// printed can tell the user once, when it has done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

// The device name as a report gives it, taken apart: trailing blanks cut, upper case; a leading
// plus sign (append to the file) or asterisk (no page footer on closing) taken off and the rest
// left-justified. An empty file name is the printer.
struct ReportDevice {
  std::string file;  // empty: the printer
  bool append = false;
  bool no_footer = false;
};
ReportDevice report_device(std::string_view name);

// Opens the device and returns its handle: 4 for the printer, and 4 too (with the failure posted)
// when the file can be neither opened nor created, or cannot be registered. `owner` is what the
// open-file table records as the file's owner.
uint16_t open_report_output(const ReportDevice& device, const void* owner);
// Writes the bytes (code page 437, in the character set VALDERON_CHARSET names: text_charset.h);
// false (and the failure posted) when they did not all go out.
bool write_report_output(uint16_t handle, std::string_view bytes);
// Writes what is gathered for the handle; false (and the failure posted) when it did not all go out.
bool flush_report_output(uint16_t handle);
// Writes what is gathered, then closes a file (the printer stays open) and takes it out of the
// open-file table.
void close_report_output(uint16_t handle);

// Ends the printer's job (a printer command gets the end of its input and is waited for, so the
// job is complete) and returns the first failure since the last call, 0 when every byte went out.
// A printer command that failed is told by what happened to it: 999, with the text (at most
// kCommandEndWidth characters) "lp NOT FOUND", "COMMAND CANNOT RUN", "lp EXIT STATUS 1",
// "KILLED BY SIGNAL 9" or "lp ENDED EARLY" (it succeeded without reading every byte), the
// command's name in it when the line is one plain command and there is room.
inline constexpr size_t kCommandEndWidth = 20;
int finish_printing();

// The first failure not yet handed over; back to none, with nothing gathered (tests).
int print_failure();
void reset_print_failure();

}  // namespace vd
