/*
 * Builds the message of a halt from a place, an error number, the DOS error pair and a time, and
 * appends it to a log file. The message tests compare text only, while the log test writes a real
 * file in a directory of its own. The time is passed in, so the expected text does not depend on
 * the clock.
 */
#include "runtime/core/halt_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/core/errors.h"

namespace vd {
namespace {

// Five past midnight: the hour prints as 0 with AM, while hour 12 in the cases below prints as 12
// with PM.
const platform::LocalTime kMorning{2001, 3, 4, 0, 5, 0, 0};

TEST(HaltMessage, DateTimeErrorAndDosLine) {
  error_state().reset();
  EXPECT_EQ(halt_message("CARDS2.DAT", 2, 2, 2, kMorning),
            "ROZOZEV Version 2.1 Release 2107  3/04/01  0:05 AM\r\nCARDS2.DAT\r\n"
            "ERROR CODE:2 FILE NOT FOUND\r\nDOS ERROR :0 \r\n");
  struct Case {
    // The DOS line can show either code of the pair: 5/32 prints 32, but 5/39 prints 5.
    int number, dos, extended, hour;
    const char* tail;
  } cases[] = {
      {64, 5, 32, 12, "12:05 PM\r\nW\r\nERROR CODE:64 SHARING VIOLATION\r\nDOS ERROR :32 SHARING VIOLATION\r\n"},
      {1100, 0, 0, 13, " 1:05 PM\r\nW\r\nERROR CODE:1100 ** INTERNAL ERROR **\r\nDOS ERROR :0 \r\n"},
      {36, 5, 5, 23, "11:05 PM\r\nW\r\nERROR CODE:36 INVALID DATA FILE\r\nDOS ERROR :5 ACCESS DENIED\r\n"},
      {36, 33, 33, 9, " 9:05 AM\r\nW\r\nERROR CODE:36 INVALID DATA FILE\r\nDOS ERROR :33 UNKNOWN DOS ERROR\r\n"},
      // No room on the disk: said on the error's line, the DOS line as DOS gave it; or said on
      // the DOS line when the error is another.
      {5, 5, 39, 9, " 9:05 AM\r\nW\r\nERROR CODE:5 DISK FULL\r\nDOS ERROR :5 ACCESS DENIED\r\n"},
      {49, 5, 39, 9, " 9:05 AM\r\nW\r\nERROR CODE:49 UNABLE TO LOG TRANSACTION\r\nDOS ERROR :5 DISK FULL\r\n"},
      {5, 5, 19, 9, " 9:05 AM\r\nW\r\nERROR CODE:5 ACCESS DENIED\r\nDOS ERROR :0 \r\n"},
  };
  for (const auto& c : cases) {
    platform::LocalTime t = kMorning;
    t.hour = c.hour;
    const std::string msg = halt_message("W", c.number, c.dos, c.extended, t);
    // The first "01 " ends the date 3/04/01, so the tail starts at the hour, with its leading
    // blank when it has one digit.
    EXPECT_EQ(msg.substr(msg.find("01 ") + 3), c.tail) << c.number;
  }
}

TEST(HaltMessage, SuppliedTextAndHelpTopics) {
  post_error(999, "NO CARDS TODAY");
  EXPECT_EQ(halt_error_text(999), "NO CARDS TODAY");
  for (auto [number, topic] : std::initializer_list<std::pair<int, const char*>>{
           {2, "2       "}, {6, "999     "}, {12, "999     "}, {15, "15      "}, {18, "999     "},
           {72, "72      "}, {999, "999     "}, {1011, "1000    "}, {80, "1000    "}})
    EXPECT_EQ(halt_help_topic(number), topic) << number;
}

TEST(HaltLog, AppendsMessageAndMachineSection) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vd_halt_log_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  // The log is opened by a bare name, so the current directory decides where it lands; it is set
  // back before the directory is removed.
  fs::current_path(dir);
  set_open_files_lister([] { return std::vector<std::string>{"  1| 05 FILE O   C:\\CARDS\\CARDS2.DAT"}; });
  append_to_log("FIRST\r\n");
  // The lister is a global hook; an empty one keeps these open files out of the second entry.
  set_open_files_lister({});
  append_to_log("SECOND\r\n");
  std::stringstream text;
  text << std::ifstream("ROZOZEV.DMP", std::ios::binary).rdbuf();
  fs::current_path(old);
  fs::remove_all(dir);
  const std::string log = text.str();
  EXPECT_EQ(log.find("FIRST\r\nCOMPUTER  :"), 0u) << log;
  EXPECT_NE(log.find("OPER. SYS.:3.30\r\n"), std::string::npos);
  EXPECT_NE(log.find("OPEN FILES:\r\n  1| 05 FILE O   C:\\CARDS\\CARDS2.DAT\r\n-------------------\r\nSECOND\r\n"),
            std::string::npos);
  // The separator is 21 bytes with its CR LF, so starting there means that nothing follows it.
  EXPECT_EQ(log.rfind("-------------------\r\n"), log.size() - 21);
}

}  // namespace
}  // namespace vd
