/*
 * Checks calls made by name through a catalogue: how an argument reaches a parameter, when the
 * hooks run, and what a halt or an entry without a body does. OUTER calls INNER through the same
 * catalogue, and the hooks and INNER append to one shared list, so its order shows the nesting.
 * Hooks and the halt handler outlive a call, so the tests that set them clear them again.
 */
#include "runtime/core/procedure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/errors.h"

namespace vd {
namespace {

std::vector<std::string> seen;
// INNER's parameter: the LONG 7 is stored here as the text "7" and three blanks.
uint8_t count_text[4];
const Place kParameters[] = {Place::memory(Shape::string(4), count_text)};

void INNER() { seen.push_back("INNER " + read(kParameters[0]).bytes()); }
void OUTER();
const Procedure kProcedures[] = {
    {"OUTER", "TEST.PRO", {}, OUTER},
    {"INNER", "TEST.PRO", kParameters, INNER},
    {"LATER", "TEST.PRO", {}, nullptr},
};
const Catalogue kCatalogue(kProcedures);
void OUTER() { kCatalogue.call("INNER", {Value::of_long(7)}); }

TEST(Call, HooksSeeEveryNormalReturnWithTheMarkOfItsEntry) {
  seen.clear();
  size_t depth = 0;
  set_call_hooks({[&] {
                    seen.push_back("enter");
                    // Marks count from 1, so the inner call returns with 2 before the outer one
                    // with 1.
                    return ++depth;
                  },
                  [&](size_t mark) {
                    seen.push_back("return " + std::to_string(mark));
                    --depth;
                  }});
  kCatalogue.call("OUTER");
  set_call_hooks({});
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "enter", "INNER 7   ", "return 2", "return 1"}));
}

TEST(Call, AHaltAbandonsTheCallsWithoutReturningThroughThem) {
  int returns = 0;
  set_call_hooks({[] { return size_t{0}; }, [&](size_t) { ++returns; }});
  // end_program leaves by an exception, which goes past the return hook.
  set_halt_handler([](std::string_view, int) { end_program(255); });
  EXPECT_THROW(kCatalogue.call("INNER", {Value::of_long(1), Value::of_long(2)}), ProgramEnd);
  EXPECT_THROW(kCatalogue.call("NOWHERE"), ProgramEnd);
  set_halt_handler(nullptr);
  set_call_hooks({});
  EXPECT_EQ(returns, 0);
}

TEST(Call, ANotBuiltProcedureGivesItsNotice) {
  std::string said;
  set_not_built_notice([&](std::string_view name) { said = name; });
  kCatalogue.call("LATER");
  EXPECT_EQ(said, "LATER");
}

}  // namespace
}  // namespace vd
