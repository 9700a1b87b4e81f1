/*
 * Builds the text of a halt and appends it, with a description of the machine, to the log file.
 * halt_message() formats the error and the DOS error it is given, looking up the supplied text in
 * the error state when the number is 999. append_to_log() joins a finished message to
 * machine_section(), which reads the free memory and asks the installed lister, if there is one,
 * for the open files.
 */
#include "runtime/core/halt_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/virtual_memory.h"

namespace vd {

namespace {

LogSection& open_files_lister() {
  static LogSection lister;
  return lister;
}

}  // namespace

std::string halt_error_text(int number) {
  if (number == err::kSupplied) return error_state().supplied_text;
  if (const char* t = error_table_text(number)) return t;
  return "** INTERNAL ERROR **";
}

std::string halt_help_topic(int number) {
  std::string topic;
  // These numbers share the topic "999"; 8 and 15 fall between the ranges and keep topics of their
  // own.
  const bool dos_only = number == 1 || number == 6 || number == 7 || (number >= 9 && number <= 14) ||
                        (number >= 16 && number <= 18);
  if (dos_only) topic = "999";
  else if (number >= 0 && (number <= 72 || number == err::kSupplied)) topic = std::to_string(number);
  else topic = "1000";
  // Topics are padded with blanks to eight characters, so 5 gives "5" and seven blanks.
  topic.resize(8, ' ');
  return topic;
}

std::string halt_message(std::string_view where, int number, int d, int extended, const platform::LocalTime& now) {
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%2u/%02u/%02u", static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                static_cast<unsigned>(now.year % 100));
  // Hour 13 shows as 1 PM, while 12 stays 12 and counts as PM.
  const int hour = now.hour > 12 ? now.hour - 12 : now.hour;
  std::snprintf(time, sizeof time, "%2d:%02d %s", hour, now.minute, now.hour < 12 ? "AM" : "PM");
  int dos_number = d;
  std::string dos_text;
  // No room on the disk: the error's line says so; the DOS line keeps what DOS gave (5 ACCESS
  // DENIED), or says so itself when the error is another.
  const bool disk_full = d == platform::dos_err::kAccessDenied && extended == platform::dos_err::kDiskFull;
  // DOS reports a refused sharing mode as 5 with an extended error; the line shows the more
  // telling 32 instead.
  if (d == platform::dos_err::kAccessDenied && extended == platform::dos_err::kSharingViolation) {
    dos_number = 32;
    dos_text = "SHARING VIOLATION";
  } else if (disk_full) {
    dos_text = number == err::kAccessDenied ? error_text(d) : kDiskFullText;
  } else if (d == number) {
    // The DOS error would only repeat the line above, so 2 with 2 prints "DOS ERROR :0" and no
    // text.
    dos_number = 0;
  } else {
    // The table matches DOS numbers only up to 18. Beyond that it holds the run-time's own errors:
    // entry 20, for instance, is about a missing procedure.
    dos_text = d <= 18 ? error_text(d) : "UNKNOWN DOS ERROR";
  }
  std::string msg;
  msg.resize(where.size() + dos_text.size() + 512);
  const std::string text = disk_full && number == err::kAccessDenied ? kDiskFullText : halt_error_text(number);
  const int n = std::snprintf(msg.data(), msg.size(), "%s %s %s %s\r\n%.*s\r\nERROR CODE:%d %s\r\nDOS ERROR :%d %s\r\n",
                              kRunTimeName.data(), kRunTimeVersion.data(), date, time, static_cast<int>(where.size()),
                              where.data(), number, text.c_str(), dos_number, dos_text.c_str());
  // Cuts the buffer to the formatted length; a failed format gives an empty message.
  msg.resize(static_cast<size_t>(n > 0 ? n : 0));
  return msg;
}

void set_open_files_lister(LogSection lister) { open_files_lister() = std::move(lister); }

std::string machine_section() {
  // The machine this host stands for: an AT-class PC with a coprocessor under DOS 3.30.
  using Kind = VirtualMemoryArea::Kind;
  const unsigned long conventional = static_cast<unsigned long>(memory(0));
  const auto ram = virtual_memory().free_space(Kind::RamFile), disk = virtual_memory().free_space(Kind::DiskFile);
  char line[128];
  std::string out = "COMPUTER  :PC-AT 80386 8087\r\n";
  // Each line shows the largest free block, then the total.
  auto add = [&](const char* label, unsigned long largest, unsigned long total) {
    std::snprintf(line, sizeof line, "%s:%7lu %7lu\r\n", label, largest, total);
    out += line;
  };
  std::snprintf(line, sizeof line, "OPER. SYS.:%u.%u\r\n", kDosMajor, kDosMinor);
  out += line;
  add("CONV MEM  ", conventional, conventional);
  add("RAM VM    ", ram.first, ram.second);
  add("DISK VM   ", disk.first, disk.second);
  // One block cannot span two kinds of memory, so the largest is a maximum while the totals add
  // up: 100, (50, 80) and (200, 300) give 200 and 480.
  add("ALL       ", std::max<unsigned long>({conventional, ram.first, disk.first}),
      conventional + ram.second + disk.second);
  // Without a lister, or with no file open, the heading is left out too.
  if (open_files_lister()) {
    const std::vector<std::string> files = open_files_lister()();
    if (!files.empty()) {
      out += "OPEN FILES:\r\n";
      for (const std::string& f : files) out += f + "\r\n";
    }
  }
  out += "-------------------\r\n";
  return out;
}

void append_to_log(std::string_view message) {
  using namespace platform;
  int handle = -1;
  // Opening is tried first so that an existing log is kept; creation follows only when that fails.
  if (dos_open(kLogFileName, Access::write, Share::deny_none, handle) != 0 &&
      dos_create(kLogFileName, handle) != 0)
    return;
  uint64_t pos = 0;
  size_t done = 0;
  // Moving to the end keeps the entries of earlier halts.
  dos_seek(handle, 0, Origin::end, pos);
  const std::string text = std::string(message) + machine_section();
  dos_write(handle, text.data(), text.size(), done);
  dos_close(handle);
}

}  // namespace vd
