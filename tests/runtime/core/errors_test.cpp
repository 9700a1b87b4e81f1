/*
 * Turns error numbers into texts and checks what a halt leaves behind. The error state is shared
 * between the tests, so those that set it call reset first. A posted code stays until clear_error,
 * and halt leaves by throwing ProgramEnd, which carries the exit code.
 */
#include "runtime/core/errors.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(ErrorText, ByNumber) {
  for (auto [number, text] : std::initializer_list<std::pair<int, const char*>>{
           {0, ""}, {2, "FILE NOT FOUND"}, {8, "INSUFFICIENT MEMORY"}, {28, ""}, {30, "ENTRY NOT FOUND"},
           {64, "SHARING VIOLATION"}, {72, "RUN TIME HALT"}, {73, "UNKNOWN ERROR"}, {80, "UNKNOWN ERROR"},
           {1000, "UNKNOWN ERROR"}})
    EXPECT_EQ(error_text(number), text) << number;
}

TEST(ErrorText, SuppliedTextGoesWith999) {
  error_state().reset();
  post_error(999, "OUT OF CARDS");
  EXPECT_EQ(error_code(), 999);
  EXPECT_EQ(error_text(), "OUT OF CARDS");
  clear_error();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(error_text(), "");
}

// A message says the disk is full only for an ACCESS DENIED whose DOS failure was no room.
TEST(ErrorText, AFullDiskIsToldAsSuch) {
  struct Case {
    int number, dos, extended;
    const char* text;
  } cases[] = {
      {5, 5, 39, "DISK FULL"}, {5, 5, 5, "ACCESS DENIED"}, {5, 5, 32, "ACCESS DENIED"},
      {2, 5, 39, "FILE NOT FOUND"}, {5, 0, 0, "ACCESS DENIED"},
  };
  for (const Case& c : cases) {
    error_state().reset();
    error_state().last_dos_error = c.dos;
    error_state().last_dos_extended = c.extended;
    EXPECT_EQ(failure_text(c.number), c.text) << c.number << " " << c.dos << "/" << c.extended;
  }
  // The DOS failure of the last case would otherwise still be there for a later test in the same
  // process.
  error_state().reset();
}

TEST(Halt, EndsTheProgramWithExitCode255) {
  error_state().reset();
  try {
    halt("PARAMETER 1", err::kNotWritable);
    FAIL() << "halt returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  // The code left is that of the halt itself, not the kNotWritable passed in.
  EXPECT_EQ(error_code(), err::kRunTimeHalt);
}

}  // namespace
}  // namespace vd
