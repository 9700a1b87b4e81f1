// The floating-point rule: a domain or range error of a mathematical function (power,
// exponential, logarithm, square root, the trigonometric functions) gives 0.0 and the program
// goes on, unless the start-up option M made such errors halt with 26.
#pragma once

namespace vd {

// Starts watching for a mathematical error (clears errno and the floating-point flags).
void begin_math();
// The result of the function called since begin_math: itself when no domain or range error
// happened, else 0.0 (or a halt with 26 when option M asks for it).
double checked_math(double result);

// Evaluates fn() under the rule: math([&] { return std::pow(x, y); }).
template <typename Fn>
double math(Fn fn) {
  begin_math();
  return checked_math(static_cast<double>(fn()));
}

}  // namespace vd
