#include "runtime/core/external_module.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/graphics/graphics_state.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/startup_options.h"

namespace vd {
namespace {

using platform::ParameterSlot;
using platform::RoutineResult;

// What the test routines saw of their slots.
std::vector<ParameterSlot> seen;
std::string next_text_result;

// Keeps the slots themselves, not the bytes they point to. After the call, a pointer to a
// temporary copy is good for comparing addresses but not for reading.
RoutineResult record_slots(std::span<ParameterSlot> slots) {
  seen.assign(slots.begin(), slots.end());
  return RoutineResult::none();
}
// Overwrites its text slot with X's and its SHORT slots with 99, as a module may do.
RoutineResult scribble(std::span<ParameterSlot> slots) {
  seen.assign(slots.begin(), slots.end());
  for (ParameterSlot& s : slots) {
    if (s.kind == SlotKind::Text) std::fill(s.data, s.data + s.length, 'X');
    // Low byte first, so the slot reads 99.
    if (s.kind == SlotKind::Short) s.data[0] = 99, s.data[1] = 0;
  }
  return RoutineResult::none();
}
// The answer routines ignore their slots; each gives one kind of result for call_module to
// convert.
RoutineResult answer_text(std::span<ParameterSlot>) { return RoutineResult::of_text(next_text_result); }
RoutineResult answer_short(std::span<ParameterSlot>) { return RoutineResult::of_short(-7); }
RoutineResult answer_long(std::span<ParameterSlot>) { return RoutineResult::of_long(100000); }
RoutineResult answer_real(std::span<ParameterSlot>) { return RoutineResult::of_real(2.5); }

struct Halted {
  std::string where;
  int number;
};

// Catches halts for the tests: the handler stores place and number, then end_program throws
// ProgramEnd, which halt_of swallows.
class ModuleCall : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    platform::conventional_memory().reset();
    set_halt_handler([this](std::string_view where, int number) {
      halted = {std::string(where), number};
      end_program(255);
    });
  }
  void TearDown() override {
    set_halt_handler(nullptr);
    // Takes out the plugged-in routines, so the next test starts with the registry as it was.
    reset_module_registry();
    platform::conventional_memory().reset();
    run_settings().reset();
  }
  // The halt a call ends in.
  template <typename Call>
  Halted halt_of(Call call) {
    // Set before the call, so a call that does not halt gives -1 and not the halt of an earlier
    // one.
    halted = {"(none)", -1};
    try {
      call();
    } catch (const ProgramEnd&) {
    }
    return halted;
  }
  Halted halted;
};

TEST(ModuleRegistry, NamesEveryRoutineOfBothModulesOnce) {
  const auto modules = module_registry();
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].name, "GRAPH.BIN");
  EXPECT_EQ(modules[0].routines.size(), 79u);
  EXPECT_EQ(modules[1].name, "DBIII.BIN");
  EXPECT_EQ(modules[1].routines.size(), 21u);
  std::set<std::string_view> names;
  for (const ExternalModule& m : modules)
    for (const ModuleRoutine& r : m.routines) {
      EXPECT_LE(r.name.size(), 12u) << r.name;  // 13 bytes with the NUL
      // Lookup is by name alone, without the module, so a name may not occur twice even across the
      // two modules.
      EXPECT_TRUE(names.insert(r.name).second) << r.name;
    }
  for (auto [name, kind, count] : std::initializer_list<std::tuple<const char*, RoutineKind, size_t>>{
           {"SETHIRES", RoutineKind::Procedure, 1}, {"LOADCSET", RoutineKind::Procedure, 2},
           {"CLRSCREEN", RoutineKind::Procedure, 0}, {"GETCHR", RoutineKind::Function, 1},
           {"BOXFILL", RoutineKind::Procedure, 6}, {"PICREAD", RoutineKind::Procedure, 4},
           {"SAYSTRING", RoutineKind::Procedure, 6}, {"SETTEXT", RoutineKind::Procedure, 0},
           {"DB3OPEN", RoutineKind::Procedure, 1}, {"DB3ADD", RoutineKind::Procedure, 1},
           {"DB3CLOSE", RoutineKind::Procedure, 1}, {"DB3EMPTY", RoutineKind::Procedure, 1},
           {"GETMEAN", RoutineKind::Function, 0}, {"DB3EOF", RoutineKind::Function, 0},
           {"XYGRAPH", RoutineKind::Procedure, 0}}) {
    const ModuleRoutine* r = find_routine(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->kind, kind) << name;
    // A count of 0 in the table means that the number of slots is not checked for that routine.
    if (count) {
      EXPECT_EQ(r->slots->size(), count) << name;
    }
  }
  EXPECT_EQ(find_routine("PICREAD")->slots->back(), SlotKind::Text);
}

TEST_F(ModuleCall, AStringVariableIsPassedByAddressAndAnExpressionAsACopy) {
  plug_in_routine("DB3OPEN", scribble);
  uint8_t block[6] = {'C', 'A', 'R', 'D', 'S', ' '};
  call_module("DB3OPEN", {Place::memory(Shape::string(6), block)});
  EXPECT_EQ(std::string(block, block + 6), "XXXXXX");
  ASSERT_EQ(seen.size(), 1u);
  // The same address proves that the routine worked on the variable itself, which is why its X's
  // arrive in block.
  EXPECT_EQ(seen[0].data, block);
  EXPECT_EQ(seen[0].length, 6);

  uint8_t again[6] = {'C', 'A', 'R', 'D', 'S', ' '};
  // A Value has no variable behind it, so the slot points to a temporary with the same 6 bytes.
  call_module("DB3OPEN", {Value(Shape::string(6), std::string(again, again + 6))});
  EXPECT_NE(seen[0].data, again);
  EXPECT_EQ(seen[0].length, 6);
  EXPECT_EQ(std::string(again, again + 6), "CARDS ");
}

TEST_F(ModuleCall, ADecimalVariableInAShortSlotIsAConvertedCopyTruncatedTowardZero) {
  plug_in_routine("SETHIRES", scribble);
  for (const char* value : {"12.75", "-3.90"}) {
    // Five bytes hold the sign and 7 + 2 digits, one half byte each.
    uint8_t decimal[5] = {};
    const Place d = Place::memory(Shape::decimal(7, 2), decimal);
    assign(d, Value::of_text(value));
    call_module("SETHIRES", {d});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].data, decimal);
    EXPECT_EQ(seen[0].length, 2);
    // scribble put 99 in its slot; the decimal still reads 12.75 or -3.90, so nothing is converted
    // back.
    EXPECT_EQ(to_real(read(d)), text_to_real(value)) << "the routine wrote to a copy";
  }
}

// The SHORT a slot holds while the routine runs.
int16_t short_seen;
// Reads the number during the call, since a converted argument lives in a temporary that is gone
// afterwards.
RoutineResult keep_short(std::span<ParameterSlot> slots) {
  short_seen = slots[0].as_short();
  return RoutineResult::none();
}

TEST_F(ModuleCall, ArgumentsAreConvertedToTheirSlotKinds) {
  plug_in_routine("SETHIRES", keep_short);
  // Fractions are cut toward zero: -3.9 becomes -3, where rounding down would give -4.
  for (auto [argument, passed] : std::initializer_list<std::pair<Value, int16_t>>{
           {Value::of_text("12.75"), 12}, {Value::of_real(-3.9), -3}, {Value::of_long(1350), 1350}}) {
    call_module("SETHIRES", {argument});
    EXPECT_EQ(short_seen, passed);
  }
  uint8_t dec[5] = {};
  const Place d = Place::memory(Shape::decimal(7, 2), dec);
  assign(d, Value::of_text("-12.75"));
  call_module("SETHIRES", {d});
  EXPECT_EQ(short_seen, -12);
  // A SHORT variable goes by address.
  uint8_t s[2] = {5, 0};
  // Plugging in again replaces keep_short, so that the call now writes to its slot.
  plug_in_routine("SETHIRES", scribble);
  call_module("SETHIRES", {Place::memory(Shape::short_(), s)});
  EXPECT_EQ(s[0], 99);
  // A constant of the right kind cannot be written, so it is copied.
  const uint8_t c[2] = {5, 0};
  call_module("SETHIRES", {Place::constant(Shape::short_(), c)});
  EXPECT_EQ(c[0], 5);
}

TEST_F(ModuleCall, AFunctionResultIsConvertedToTheWantedTypeAndTextIsCutTo255) {
  plug_in_routine("GETCHR", answer_text);
  next_text_result = std::string(300, 'a');
  // The routine answers 300 characters, and 255 of them arrive.
  EXPECT_EQ(call_module("GETCHR", {Value::of_long(2)}, Wanted::String).bytes(), std::string(255, 'a'));
  next_text_result = "7";
  EXPECT_EQ(to_long(call_module("GETCHR", {Value::of_long(2)}, Wanted::Long)), 7);
  // With no wanted type the result is dropped, although the routine did answer "7".
  EXPECT_EQ(call_module("GETCHR", {Value::of_long(2)}).bytes(), "");  // called as a procedure
  plug_in_routine("GETCHR", answer_short);
  EXPECT_EQ(call_module("GETCHR", {Value::of_long(2)}, Wanted::String).bytes(), "-7");
  plug_in_routine("GETCHR", answer_long);
  EXPECT_EQ(to_real(call_module("GETCHR", {Value::of_long(2)}, Wanted::Real)), 100000.0);
  plug_in_routine("GETCHR", answer_real);
  // The REAL 2.5 loses its fraction as a LONG but keeps it as text in the next line.
  EXPECT_EQ(to_long(call_module("GETCHR", {Value::of_long(2)}, Wanted::Long)), 2);
  EXPECT_EQ(call_module("GETCHR", {Value::of_long(2)}, Wanted::String).bytes(), "2.5");
}

TEST_F(ModuleCall, FailuresHaltWithTheirNumbers) {
  plug_in_routine("BOXFILL", record_slots);
  plug_in_routine("SETHIRES", record_slots);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* where;
    int number;
  };
  // A wrong number of arguments, an omitted one and an unreadable one all halt with 22 and no
  // place. An unknown name gives 20 and a known routine without code 999, both with the name as
  // the place.
  const Case cases[] = {
      {"too few", [] { call_module("BOXFILL", {Value::of_long(1)}); }, "", 22},
      {"too many", [] { call_module("SETHIRES", {Value::of_long(1), Value::of_long(2)}); }, "", 22},
      {"omitted", [] { call_module("SETHIRES", {ModuleArgument::omitted()}); }, "", 22},
      {"unreadable", [] { call_module("SETHIRES", {Place::unusable(Shape::long_())}); }, "", 22},
      {"unknown", [] { call_module("NOSUCH", {}); }, "NOSUCH", 20},
      {"not provided", [] { call_module("XYGRAPH", {}); }, "XYGRAPH", 999},
      {"service", [] { module_service(17, 0); }, "LEM CALL #17", 1},
      {"data item", [] { module_service(93, 1); }, "LEM DATA ACCESS #93", 1},
  };
  for (const Case& c : cases) {
    const Halted h = halt_of(c.call);
    EXPECT_EQ(h.number, c.number) << c.what;
    EXPECT_EQ(h.where, c.where) << c.what;
  }
  // Two more cases have halted with 1 since the 999, and its text can still be read.
  EXPECT_EQ(error_text(999), "ROUTINE NOT PROVIDED");
  // record_slots stands behind BOXFILL and SETHIRES, so a call let through with its slots would
  // have filled seen.
  EXPECT_TRUE(seen.empty()) << "no routine runs after a failed check";
}

TEST_F(ModuleCall, AHaltingCallGivesTheTextScreenBackSoTheHaltIsSeen) {
  platform::graphics_state().in_graphics = true;
  // With no memory at all, the copies SAYSTRING needs for its arguments cannot be made, and the
  // call halts with 8.
  platform::conventional_memory().reset(0);
  EXPECT_EQ(halt_of([] { call_module("SAYSTRING", {Value::of_long(1), Value::of_long(2), Value::of_long(0),
                                                    Value::of_long(8), Value::of_long(15), Value::of_text("x")}); })
                .number,
            8);
  EXPECT_FALSE(platform::graphics_state().in_graphics);
  // TearDown does not reset the graphics state, so the test does it here.
  platform::graphics_state().reset();
}

TEST_F(ModuleCall, NoMemoryForATemporaryHaltsWith8AndTheMemoryIsGivenBack) {
  plug_in_routine("SETHIRES", record_slots);
  // Too little for the 2-byte SHORT that the argument is converted to.
  platform::conventional_memory().reset(1);
  EXPECT_EQ(halt_of([] { call_module("SETHIRES", {Value::of_long(1)}); }).number, 8);
  platform::conventional_memory().reset(64);
  call_module("SETHIRES", {Value::of_long(1)});
  // The temporary was released when the call returned; otherwise repeated calls would use up the
  // memory.
  EXPECT_EQ(platform::conventional_memory().used(), 0u);
  // A variable passed by address needs no temporary.
  platform::conventional_memory().reset(0);
  uint8_t s[2] = {};
  // A halt here would leave the test as an uncaught ProgramEnd, so coming back is the check.
  call_module("SETHIRES", {Place::memory(Shape::short_(), s)});
}

TEST_F(ModuleCall, TheStartUpSettingsAreAppliedAgainAfterEachCall) {
  // Option B set to N turns the beep off; the routine below turns it on during the call, and
  // call_module must undo that.
  startup_options().values[kOptionLetters.find('B')] = "N";
  plug_in_routine("CLRSCREEN", [](std::span<ParameterSlot>) {
    run_settings().beep = true;  // a module that changed the machine's state
    return RoutineResult::none();
  });
  call_module("CLRSCREEN", {});
  // The fixture resets the run settings but not these options, which would otherwise reach later
  // tests.
  startup_options() = StartupOptions{};
  EXPECT_FALSE(run_settings().beep);
}

}  // namespace
}  // namespace vd
