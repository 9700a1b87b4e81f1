/*
 * Checks that math passes a good result through and treats a bad one by the run settings: zero by
 * default, a halt with 26 when math_errors_halt is set.
 */
#include "runtime/core/math_errors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {
namespace {

TEST(MathErrors, GiveZeroOrHaltWith26UnderOptionM) {
  run_settings().reset();
  // The four bad results cover both kinds: the root and the arc cosine give NaN, the logarithm and
  // the exponential an infinity.
  EXPECT_EQ(math([] { return std::sqrt(-1.0); }), 0.0);
  EXPECT_EQ(math([] { return std::log(0.0); }), 0.0);
  EXPECT_EQ(math([] { return std::exp(1000.0); }), 0.0);
  EXPECT_EQ(math([] { return std::acos(2.0); }), 0.0);
  EXPECT_EQ(math([] { return std::sqrt(16.0); }), 4.0);

  run_settings().math_errors_halt = true;
  int halted_with = 0;
  set_halt_handler([&](std::string_view, int number) {
    halted_with = number;
    end_program(255);
  });
  int code = -1;
  try {
    math([] { return std::pow(-8.0, 0.5); });
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  EXPECT_EQ(code, 255);
  EXPECT_EQ(halted_with, 26);
  EXPECT_EQ(math([] { return std::pow(2.0, 10.0); }), 1024.0);  // a good result goes on
  // The handler refers to halted_with, a local variable, so it must be removed before the test
  // returns.
  set_halt_handler(nullptr);
  run_settings().reset();
}

}  // namespace
}  // namespace vd
