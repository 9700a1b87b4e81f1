// Procedures and how they call one another. A catalogue names every procedure with its module
// and parameters; a call names the callee, copies each argument into the callee's parameter
// variable, runs it, and on its return lets the layers above tidy up what it left behind (the
// screens it opened are closed then, newest first).
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "runtime/core/place.h"

namespace vd {

struct Procedure {
  std::string_view name;            // "CARD_TABLE"
  std::string_view module;          // "VALDER05.PRO"
  std::span<const Place> parameters;  // the callee's parameter variables, in order
  void (*body)();                   // nullptr: not built yet
};

// Layers above the core hook into every call: on_enter returns a mark (the window stack depth,
// say) that on_return receives when the callee returns normally. A halt abandons the calls
// without returning through them.
struct CallHooks {
  std::function<size_t()> on_enter;
  std::function<void(size_t mark)> on_return;
};
void set_call_hooks(CallHooks hooks);

// What a call of a procedure that is not built yet does: by default a line on standard error;
// the screen layer shows it on the screen instead.
void set_not_built_notice(std::function<void(std::string_view name)> notice);
// Shows that notice for a procedure (a stub standing for one still to be built uses it).
void not_built(std::string_view name);

class Catalogue {
 public:
  explicit Catalogue(std::span<const Procedure> procedures) : procedures_(procedures) {}

  std::span<const Procedure> procedures() const { return procedures_; }
  const Procedure* find(std::string_view name) const;

  // Calls the procedure. An unknown name halts with 20; more arguments than the callee declares
  // halt with 22 and "%d DEFINED - %d PASSED". A text argument is cut or blank-padded to its
  // parameter's length.
  void call(std::string_view name, std::initializer_list<Value> arguments = {}) const;

 private:
  std::span<const Procedure> procedures_;
};

}  // namespace vd
