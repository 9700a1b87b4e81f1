#include "runtime/core/math_errors.h"

#include <cerrno>
#include <cfenv>
#include <cmath>

#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {

namespace {
constexpr int kFloatingPointError = 26;
}

void begin_math() {
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
}

double checked_math(double result) {
  // The library reports through errno, the floating-point flags or both; either one counts.
  const bool failed = errno == EDOM || errno == ERANGE ||
                      std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0 ||
                      !std::isfinite(result);
  errno = 0;
  if (!failed) return result;
  if (run_settings().math_errors_halt) halt("", kFloatingPointError);
  return 0.0;
}

}  // namespace vd
