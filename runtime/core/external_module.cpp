/*
 * Finds the routines of two binary modules by name and moves values between the program's
 * variables and the raw parameter slots that the routines take. The registry is built on first
 * use, with names, kinds and slots from the tables here and code pointers from the platform
 * implementations. call_module checks the arguments, points each slot at the variable itself or at
 * a temporary, runs the code and converts the result. Failures go through call_halt, which leaves
 * graphics mode before it halts.
 */
#include "runtime/core/external_module.h"

#include <cstdio>
#include <memory>

#include "platform/graphics/graphics_state.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {

namespace {

// A call that halts gives the text screen back first: the halt's window must not stay hidden
// behind a picture.
[[noreturn]] void call_halt(std::string_view where, int number) {
  platform::leave_graphics_at_once();
  halt(where, number);
}

using K = SlotKind;
constexpr auto P = RoutineKind::Procedure;
constexpr auto F = RoutineKind::Function;

// The routines the application calls, with their slots.
ModuleRoutine used(std::string_view name, RoutineKind kind, std::vector<SlotKind> slots) {
  // The code pointer starts out null and is filled in by provide() once the whole table exists.
  return {name, kind, std::move(slots), nullptr};
}
// The routines it never calls: registered by name and kind only.
void add_unused(std::vector<ModuleRoutine>& to, RoutineKind kind, std::initializer_list<std::string_view> names) {
  // A missing slot list makes call_module refuse the routine even if code is plugged in, since the
  // arguments could not be checked or converted. An empty list, as for CLRSCREEN, means that the
  // routine takes no arguments.
  for (std::string_view n : names) to.push_back({n, kind, std::nullopt, nullptr});
}

ExternalModule graph_bin() {
  ExternalModule m{"GRAPH.BIN", {
      used("SETHIRES", P, {K::Short}),
      used("LOADCSET", P, {K::Short, K::Text}),
      used("CLRSCREEN", P, {}),
      used("GETCHR", F, {K::Short}),
      used("BOXFILL", P, {K::Short, K::Short, K::Short, K::Short, K::Short, K::Short}),
      used("PICREAD", P, {K::Short, K::Short, K::Short, K::Text}),
      used("SAYSTRING", P, {K::Short, K::Short, K::Short, K::Short, K::Short, K::Text}),
      used("SETTEXT", P, {}),
  }};
  add_unused(m.routines, P,
             {"BARGRAPH", "BESTFIT", "CLRLINE", "CLRSTRING", "CLRWIN", "CLRWINDOW", "DATAPC", "DATARANGE",
              "DATARESET", "DATASTORE", "DISKFILE", "DRAWCIRCLE", "DRAWICON", "DRAWLINE", "DRAWVEC", "DRAWXY",
              "FIXPOS", "HLCGRAPH", "LABELPIE", "LABELX", "LABELY", "MCUROFF", "MCURON", "MCURTYPE", "MFIXPOS",
              "MINMAX", "MOVEVEC", "MOVEXY", "MPCONFIG", "MSETWIN", "PICWRITE", "PIECHART", "PLOTCSET",
              "PLOTOFF", "PLOTON", "PLOTPEN", "POLARAXES", "POLARGRAPH", "POLYLINE", "POLYVEC", "PRINTFILE",
              "PRINTPCL", "PRINTSCRN", "SETDELIM", "SETPAL", "SETVER", "SETVIDEO", "SETWIN", "SHADE", "STATS",
              "TIMEDATA", "TIMEGRAPH", "USERICON", "VECSTRING", "XYAXES", "XYGRAPH"});
  add_unused(m.routines, F,
             {"EDSTRING", "GETCC", "GETCURX", "GETCURY", "GETMAX", "GETMEAN", "GETMIN", "GETSD", "GETSTRING",
              "GETVIDEO", "MGETX", "MGETY", "MMOTION", "MRESET", "MSTATUS"});
  return m;
}

ExternalModule dbiii_bin() {
  ExternalModule m{"DBIII.BIN", {
      used("DB3OPEN", P, {K::Text}),
      used("DB3ADD", P, {K::Text}),
      used("DB3CLOSE", P, {K::Text}),
      used("DB3EMPTY", P, {K::Text}),
  }};
  add_unused(m.routines, P,
             {"DB3CREATEKEY", "DB3SET", "DB3NEXT", "DB3PREVIOUS", "DB3GET", "DB3PUT", "DB3DELETE",
              "DB3SETDELETE", "DB3STREAM", "DB3FLUSH", "DB3GET_MEMO", "DB3PUT_MEMO", "DB3ADDKEY"});
  add_unused(m.routines, F, {"DB3POINTER", "DB3RECORDS", "DB3EOF", "DB3BOF"});
  return m;
}

void provide(ExternalModule& m, const platform::ModuleImplementation& implementation) {
  // Each pointer is overwritten, so code set through plug_in_routine is lost;
  // reset_module_registry relies on this.
  for (ModuleRoutine& r : m.routines) r.code = implementation.find(r.name);
}

std::vector<ExternalModule>& registry() {
  static std::vector<ExternalModule> modules = [] {
    // The order matters, because reset_module_registry also takes index 0 as graphics and index 1
    // as dBASE. Adding modules or routines after this point could invalidate pointers that
    // find_routine has returned.
    std::vector<ExternalModule> m{graph_bin(), dbiii_bin()};
    provide(m[0], platform::graphics_module());
    provide(m[1], platform::dbase_module());
    return m;
  }();
  return modules;
}

Shape slot_shape(SlotKind kind, size_t text_length) {
  switch (kind) {
    case SlotKind::Short: return Shape::short_();
    case SlotKind::Long: return Shape::long_();
    case SlotKind::Real: return Shape::real();
    case SlotKind::Text: break;
  }
  return Shape::string(static_cast<int>(text_length));
}

// A variable passed by its own address: readable and writable bytes in memory or a record, whose
// storage is exactly the slot's kind.
bool passes_by_address(const Place& p, SlotKind kind) {
  // The types must match exactly because the routine works on the bytes directly. A LONG variable
  // given to a Short slot therefore goes through a temporary, and what the routine writes there
  // does not reach the variable.
  if (!p.readable() || !p.writable() || !p.data()) return false;
  if (p.storage() != Storage::Memory && p.storage() != Storage::RecordField) return false;
  switch (kind) {
    case SlotKind::Text:  // a GROUP is a STRING of its whole length
      return p.shape().type == Type::String || p.shape().type == Type::PicString || p.shape().type == Type::Group;
    case SlotKind::Short: return p.shape().type == Type::Short;
    case SlotKind::Long: return p.shape().type == Type::Long;
    case SlotKind::Real: return p.shape().type == Type::Real;
  }
  return false;
}

// The temporaries of one call, counted in conventional memory while the call lasts.
class Temporaries {
 public:
  ~Temporaries() {
    // Gives back the same size + 1 that hold() reserved, so a held string must keep its length.
    for (const auto& t : held_) platform::conventional_memory().release(t->size() + 1);
  }
  uint8_t* hold(std::string bytes) {
    // The extra byte counts the zero that std::string keeps after its data: a text of 10
    // characters reserves 11. A refused reservation halts before the string is stored, so the
    // destructor releases only what was reserved.
    if (!platform::conventional_memory().reserve(bytes.size() + 1)) call_halt("", err::kInsufficientMemory);
    // Each string has its own heap object. Held directly in the vector, a short string would move
    // with its inline characters when the vector grows, and the slots already filled would point
    // at freed memory.
    held_.push_back(std::make_unique<std::string>(std::move(bytes)));
    return reinterpret_cast<uint8_t*>(held_.back()->data());
  }

 private:
  std::vector<std::unique_ptr<std::string>> held_;
};

Value result_value(const platform::RoutineResult& r) {
  const auto number = [&](const Shape& s) {
    std::string bytes = r.bytes;
    // Fits the bytes to the shape: missing ones are added as zeros at the end and surplus ones are
    // cut.
    bytes.resize(s.length, '\0');
    return Value(s, bytes);
  };
  // The result kinds are 0 for text, 1 for SHORT and 2 for LONG; any other number is read as a
  // REAL.
  switch (r.kind) {
    case 0: return Value::of_text(std::string_view(r.bytes).substr(0, kMaxText));
    case 1: return number(Shape::short_());
    case 2: return number(Shape::long_());
    default: return number(Shape::real());
  }
}

}  // namespace

std::span<ExternalModule> module_registry() { return registry(); }

// The match is exact, including case, and GRAPH.BIN is searched first.
ModuleRoutine* find_routine(std::string_view name) {
  for (ExternalModule& m : registry())
    for (ModuleRoutine& r : m.routines)
      if (r.name == name) return &r;
  return nullptr;
}

// A nullptr result is ambiguous: the name is unknown, or the routine had no code before.
platform::RoutineCode plug_in_routine(std::string_view name, platform::RoutineCode code) {
  ModuleRoutine* r = find_routine(name);
  if (!r) return nullptr;
  const platform::RoutineCode before = r->code;
  r->code = code;
  return before;
}

void reset_module_registry() {
  std::vector<ExternalModule>& m = registry();
  provide(m[0], platform::graphics_module());
  provide(m[1], platform::dbase_module());
}

// The order of the checks decides which error is reported: unknown name, missing code or slots,
// wrong count, then an omitted argument. All of them come before a temporary is reserved.
Value call_module(std::string_view name, std::initializer_list<ModuleArgument> arguments, Wanted wanted) {
  const ModuleRoutine* routine = find_routine(name);
  if (!routine) call_halt(name, 20);
  if (!routine->code || !routine->slots) {
    error_state().supplied_text = "ROUTINE NOT PROVIDED";
    call_halt(name, err::kSupplied);
  }
  const std::vector<SlotKind>& kinds = *routine->slots;
  if (arguments.size() != kinds.size()) call_halt("", err::kIncorrectParameters);
  for (const ModuleArgument& a : arguments)
    if (a.is_omitted()) call_halt("", err::kIncorrectParameters);

  // Must live past the call, since slots point into it. When a halt unwinds through here, its
  // destructor returns the reserved memory.
  Temporaries temporaries;
  std::vector<platform::ParameterSlot> slots(kinds.size());
  size_t k = 0;
  for (const ModuleArgument& a : arguments) {
    platform::ParameterSlot& slot = slots[k];
    slot.kind = kinds[k];
    // Advanced here because the by-address branch leaves the iteration early; `slot` still refers
    // to the current entry.
    ++k;
    if (a.is_place() && passes_by_address(a.place(), slot.kind)) {
      slot.data = a.place().data();
      slot.length = a.place().shape().length;
      continue;
    }
    if (a.is_place() && !a.place().readable()) call_halt("", err::kIncorrectParameters);
    const Value v = a.is_place() ? read(a.place()) : a.value();
    // A text slot gets the length of the text itself. A number takes the fixed length of its
    // shape, so the 0 given as text length is not used.
    const Value converted =
        slot.kind == SlotKind::Text ? Value::of_text(to_text(v)) : convert(v, slot_shape(slot.kind, 0));
    slot.length = static_cast<uint16_t>(converted.bytes().size());
    slot.data = temporaries.hold(converted.bytes());
  }

  const platform::RoutineResult result = routine->code(slots);
  Value delivered;
  if (wanted != Wanted::None) {
    const Value r = result_value(result);
    switch (wanted) {
      case Wanted::Long: delivered = Value::of_long(to_long(r)); break;
      case Wanted::Real: delivered = Value::of_real(to_real(r)); break;
      case Wanted::String: delivered = Value::of_text(to_text(r)); break;
      case Wanted::None: break;
    }
  }
  apply_options();
  return delivered;
}

void* module_service(int number, int selector) {
  // Large enough for the longer text: 17 characters, up to 11 for an int and the final zero make
  // 29.
  char where[32];
  std::snprintf(where, sizeof where, selector == 0 ? "LEM CALL #%d" : "LEM DATA ACCESS #%d", number);
  call_halt(where, 1);
}

}  // namespace vd
