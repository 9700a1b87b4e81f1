/*
 * Follows a command tail from its text to the settings of a run: splitting it into arguments,
 * reading these into nine option values, and applying the values to RunSettings. Options can be
 * given as letters after a slash, as letter=value, or by position. The tests of the last stage go
 * through options_of, so they depend on the first two stages working.
 */
#include "runtime/core/startup_options.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

StartupOptions options_of(std::string_view tail) {
  auto o = read_options(split_command_tail(tail));
  EXPECT_TRUE(o.has_value()) << tail;
  // A refused tail has already failed the test; default options let the rest of it run on.
  return o.value_or(StartupOptions{});
}

TEST(CommandLine, SplitsOnBlanksCommasAndQuotes) {
  using V = std::vector<std::string>;
  for (auto [tail, args] : std::initializer_list<std::pair<const char*, V>>{
           {"  /SM  V=5 ", V{"/SM", "V=5"}},
           {",,5", V{"", "", "5"}},
           {"a,b", V{"a", "b"}},
           {"a, b", V{"a", "b"}},
           {"X=\"two words, one\" L", V{"X=two words, one", "L"}},
           {"\"open to the end", V{"open to the end"}},
           {"a\tb", V{"a", "b"}},
       })
    EXPECT_EQ(split_command_tail(tail), args) << tail;
}

TEST(CommandLine, OptionsFromThePasses) {
  struct Case {
    const char* tail;
    const char* expected;  // the nine values in option order, separated by '|'
  } cases[] = {
      {"/SM", "||||| | ||"},
      {",,5", "||5||||||"},
      {"/Z", "/Z||||||||"},
      {"v=3 V=4", "|4|||||||"},
      {"/V", "| |||||||"},
      {"V= one two", "one| |two||||||"},  // "V=" alone; "one" and "two" fill X and B
      {"/sm s=N", "|||||N| ||"},    // pass 2 overrides pass 1
  };
  // A switch without a value is stored as one blank, so /SM gives blanks in places 5 and 6,
  // counted from 0. An argument that names no known option, such as /Z, fills a place by position.
  for (const auto& c : cases) {
    const StartupOptions o = options_of(c.tail);
    std::string joined;
    for (size_t i = 0; i < 9; ++i) {
      if (i) joined += '|';
      joined += o.values[i];
    }
    EXPECT_EQ(joined, c.expected) << c.tail;
  }
}

TEST(CommandLine, NineteenArgumentsAreTooMany) {
  EXPECT_FALSE(read_options(split_command_tail(std::string(19, ','))).has_value());
  EXPECT_FALSE(read_options(split_command_tail("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19")).has_value());
  // Eighteen commas are accepted, so the last one opens no further empty argument.
  EXPECT_TRUE(read_options(split_command_tail(std::string(18, ','))).has_value());
}

TEST(ApplyOptions, BlankDelay) {
  // A unit of V is worth 1092 and the count stops at 60: 5 gives 5460, while 61 and -1 both give
  // 65520. With no V the count is 10.
  for (auto [tail, delay] : std::initializer_list<std::pair<const char*, int>>{
           {"", 10920}, {"V=5", 5460}, {"V=61", 65520}, {"V=-1", 65520}, {"/V", 0}, {"V=0", 0}, {"V=abc", 0},
           {"V=60", 65520}})
  {
    RunSettings s;
    apply_options(options_of(tail), s, false);
    EXPECT_EQ(s.blank_delay, delay) << tail;
  }
}

TEST(ApplyOptions, SwitchesAndTheirOrder) {
  struct Case {
    const char* tail;
    bool nolocks, multitasker;
    bool beep, numlock, pauses, math, stop_suppressed;
  } cases[] = {
      {"", false, false, true, true, true, false, false},
      {"/SM", false, false, true, true, false, true, false},
      {"B=N L=N C=Y", false, false, false, false, true, false, true},
      {"", true, false, true, false, true, false, false},
      {"L=Y", true, true, false, true, true, false, false},  // L=Y wins over NOLOCKS and the multitasker
      {"B=x", false, false, true, true, true, false, false},  // other values leave the beep
      {"/BC", false, false, false, true, true, false, true},
  };
  for (const auto& c : cases) {
    RunSettings s;
    // This flag is an input here and must be set before the options are applied, because L=Y has
    // to override it.
    s.multitasker = c.multitasker;
    apply_options(options_of(c.tail), s, c.nolocks);
    EXPECT_EQ(s.beep, c.beep) << c.tail;
    EXPECT_EQ(s.numlock_control, c.numlock) << c.tail;
    EXPECT_EQ(s.halt_pauses, c.pauses) << c.tail;
    EXPECT_EQ(s.math_errors_halt, c.math) << c.tail;
    EXPECT_EQ(s.stop_suppressed, c.stop_suppressed) << c.tail;
  }
}

}  // namespace
}  // namespace vd
