// The binary interface of the external modules, as a module's own code sees it. Before each call
// the system fills one slot per parameter with the kind, the address and the length of the
// argument's data; the routine reads (and, for a variable, may change) the data through the slots
// and hands back the kind of its result and the result's bytes.
//
// A module's implementation is a table of its routines' code by name. Each module has one
// function below that gives its table; a routine missing from the table is registered all the
// same and halts as "not provided" when it is called.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace vd::platform {

// A parameter's kind, as the module image records it.
enum class SlotKind : uint8_t { Text = 0, Short = 1, Long = 2, Real = 3 };

struct ParameterSlot {
  SlotKind kind = SlotKind::Text;
  uint8_t* data = nullptr;
  uint16_t length = 0;

  // The argument read as its kind (numbers little-endian, as memory holds them).
  int16_t as_short() const { return static_cast<int16_t>(data[0] | (data[1] << 8)); }
  int32_t as_long() const {
    return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                                (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24));
  }
  double as_real() const {
    double v;
    std::memcpy(&v, data, sizeof v);  // an IEEE double, little-endian like the host
    return v;
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), length}; }
};

// What a routine hands back: the kind (0 text, 1 SHORT, 2 LONG, anything else REAL) and the
// result's bytes (the text, or the number as memory holds it). A procedure's result is ignored.
struct RoutineResult {
  uint8_t kind = 0;
  std::string bytes;

  static RoutineResult none() { return {}; }
  static RoutineResult of_text(std::string_view text) { return {0, std::string(text)}; }
  static RoutineResult of_short(int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    return {1, std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)}};
  }
  static RoutineResult of_long(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return {2, b};
  }
  static RoutineResult of_real(double v) {
    std::string b(sizeof v, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return {3, b};
  }
};

using RoutineCode = RoutineResult (*)(std::span<ParameterSlot> slots);

struct RoutineImplementation {
  std::string_view name;  // "BOXFILL"
  RoutineCode code;
};

struct ModuleImplementation {
  std::span<const RoutineImplementation> routines;
  RoutineCode find(std::string_view name) const {
    for (const RoutineImplementation& r : routines)
      if (r.name == name) return r.code;
    return nullptr;
  }
};

// GRAPH.BIN: the graphics module (platform/graphics/).
const ModuleImplementation& graphics_module();
// DBIII.BIN: the dBASE III module (platform/dbase_module.h): DB3OPEN, DB3ADD, DB3CLOSE, DB3EMPTY.
const ModuleImplementation& dbase_module();

}  // namespace vd::platform
