// External binary modules: GRAPH.BIN (graphics) and DBIII.BIN (dBASE III files). The registry
// names every routine of both modules with its kind and, for the routines the application calls,
// its parameter slots; call_module passes the arguments through the slots, calls the module's
// code and converts a function's result. The code of each routine comes from the module's
// implementation in platform/ (platform/binary_module.h); tests may plug in code of their own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binary_module.h"
#include "runtime/core/place.h"

namespace vd {

using platform::SlotKind;

enum class RoutineKind : uint8_t { Procedure = 1, Function = 2 };

struct ModuleRoutine {
  std::string_view name;                 // at most 12 characters
  RoutineKind kind;
  std::optional<std::vector<SlotKind>> slots;  // unknown for the routines the application never calls
  platform::RoutineCode code = nullptr;  // nullptr: not provided
};

struct ExternalModule {
  std::string_view name;  // "GRAPH.BIN"
  std::vector<ModuleRoutine> routines;
};

// Both modules, with the code of their implementations looked up on first use.
std::span<ExternalModule> module_registry();
// The routine of that name in either module, or nullptr.
ModuleRoutine* find_routine(std::string_view name);
// Replaces a routine's code (nullptr: not provided); returns the code it had. Tests and module
// implementations that are chosen at run time use it.
platform::RoutineCode plug_in_routine(std::string_view name, platform::RoutineCode code);
// Back to the implementations' own code.
void reset_module_registry();

// An argument of a module call: a variable (a place that may be passed by address), the value of
// an expression, or nothing (an omitted argument).
class ModuleArgument {
 public:
  ModuleArgument(const Place& variable) : place_(variable), is_place_(true) {}
  ModuleArgument(Value value) : value_(std::move(value)) {}
  static ModuleArgument omitted() { return ModuleArgument(); }

  bool is_omitted() const { return omitted_; }
  bool is_place() const { return is_place_; }
  const Place& place() const { return place_; }
  const Value& value() const { return value_; }

 private:
  ModuleArgument() : omitted_(true) {}
  Place place_;
  Value value_;
  bool is_place_ = false;
  bool omitted_ = false;
};

// What the call's result is used as: nothing (a procedure call), or a LONG, REAL or STRING.
enum class Wanted : uint8_t { None, Long, Real, String };

// Calls the routine with the arguments in slot order. A variable readable and writable in memory
// or a record whose storage has exactly the slot's kind is passed by its own address, so the
// routine may change it; anything else is converted into a temporary. The wrong number of
// arguments, an omitted or unreadable one halt with 22; no memory for a temporary halts with 8;
// an unknown routine halts with 20 and one without code with 999 "ROUTINE NOT PROVIDED". After
// the call the start-up settings are applied again. A function's result (text cut to 255
// characters) comes back converted to the wanted type; a procedure call gives an empty value.
Value call_module(std::string_view routine, std::initializer_list<ModuleArgument> arguments,
                  Wanted wanted = Wanted::None);

// The service entry a module may call back: selector 0 asks for system service `number`
// (0..199), any other selector for the address of system data item `number` (0..92). None is
// assigned to our own modules, so every call halts with 1 and "LEM CALL #n" or
// "LEM DATA ACCESS #n".
void* module_service(int number, int selector);

}  // namespace vd
