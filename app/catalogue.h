// The procedure catalogue: every procedure of the application by name, in its module, in
// catalogue order, and who calls whom.
#pragma once

#include <initializer_list>
#include <ostream>
#include <span>
#include <string_view>

#include "runtime/core/procedure.h"

namespace vd::app {

const Catalogue& catalogue();

// Calls a procedure of the application by name.
void call(std::string_view name, std::initializer_list<Value> arguments = {});

// One line of the call table: the caller calls the callee directly, or installs it as its idle
// procedure.
struct CallEdge {
  std::string_view caller, callee;
  bool as_idle;
};
std::span<const CallEdge> call_table();
void print_call_table(std::ostream& out);

// The external binary modules that follow the application's modules, with their routine counts.
struct BinaryModule {
  std::string_view name;
  int routines;
};
std::span<const BinaryModule> binary_modules();

}  // namespace vd::app
