// The halt message and the error log ROZOZEV.DMP. A halt shows its message in the halt window
// and appends the same text and a description of the machine and its open files to the log.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vd {

inline constexpr std::string_view kRunTimeName = "ROZOZEV";
inline constexpr std::string_view kRunTimeVersion = "Version 2.1 Release 2107";
inline constexpr std::string_view kLogFileName = "ROZOZEV.DMP";

// The DOS version this host answers as: 3.30, so that files can be shared.
inline constexpr int kDosMajor = 3, kDosMinor = 30;

// The text shown for an error number in a halt: the table text, the supplied text for 999,
// "** INTERNAL ERROR **" for anything else.
std::string halt_error_text(int number);
// The help topic current while the halt window waits for a key.
std::string halt_help_topic(int number);

// The message of a halt, lines ending in CR LF: the run-time's name, version, date and time; the
// context; the error; the DOS error (d, extended: the last DOS error and its extended error). A
// DOS failure for want of room (5 with extended 39) reads "ERROR CODE:5 DISK FULL" with the DOS
// line "DOS ERROR :5 ACCESS DENIED", the error as DOS gave it (or, for another error number,
// "DOS ERROR :5 DISK FULL").
std::string halt_message(std::string_view where, int number, int dos_error, int extended_error,
                         const platform::LocalTime& now);

// Lines the layers above add to the log's machine section (the engine lists its open files).
using LogSection = std::function<std::vector<std::string>()>;
void set_open_files_lister(LogSection lister);

// The machine section, each line ending in CR LF, closed by 19 hyphens.
std::string machine_section();

// Appends the message and the machine section to ROZOZEV.DMP in the current directory, creating
// it when it does not exist. Failures are ignored.
void append_to_log(std::string_view message);

}  // namespace vd
