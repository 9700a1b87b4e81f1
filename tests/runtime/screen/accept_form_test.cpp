// The accept loop over a form: field order, visited flags, the backward walk, escape fields,
// required fields, complete-all mode, select_field and the run-time errors.
#include <gtest/gtest.h>

#include "accept_fixture.h"

namespace vd {
namespace {

using namespace scr;

// A form as the application writes them: placeholders around two entries.
class AcceptFormTest : public AcceptTest {
 protected:
  // The variables are padded with blanks to their full length, so an untouched name reads as "OLD"
  // and seven blanks.
  StringVar<10> name{"OLD"};
  StringVar<6> city{"ROME"};
  // Positions are relative to the window at row 5, column 10: the entry at (2, 10) appears on
  // screen row 6, column 19, which is where the tests read it. Field numbers count from 1, but
  // fields[] counts from 0, so fields[2] is the city.
  Screen form() {
    return ScreenBuilder(window(6, 40).at(5, 10).colour(0x1F))
        .entry(2, 2)                                         // 1: placeholder
        .entry(2, 10, name.place(), pic::string(10))         // 2
        .entry(3, 10, city.place(), pic::string(6))          // 3
        .entry(4, 2)                                         // 4: placeholder
        .build();
  }
};

// A placeholder has no variable to edit, so accept() returns without reading a key. It is not
// marked visited, which matters to the backward walk.
TEST_F(AcceptFormTest, APlaceholderFirstFieldCompletesAtOnce) {
  const Screen s = form();
  open_screen(s);
  accept();  // no key scripted: a wait would throw
  EXPECT_EQ(field(), 1);
  EXPECT_FALSE(current_screen()->fields[0].visited);
}

TEST_F(AcceptFormTest, FieldsCompleteInTurnAndUpStepsBackToTheVisitedField) {
  const Screen s = form();
  open_screen(s);
  accept();
  ASSERT_EQ(field(), 1);
  press(key::kCtrlHome);
  type("ANNA");
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(name.value(), "ANNA      ");
  EXPECT_EQ(text(6, 19, 10), "ANNA      ");
  // In field 3: Up goes back to field 2 (visited) without returning; Enter there completes it.
  press({key::kUp, key::kEnter});
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_FALSE(current_screen()->fields[2].visited) << "a field left backward is not visited";
  press(key::kEnter);
  accept();
  EXPECT_EQ(field(), 3);
  // Field 4 is a placeholder and reads nothing, so the key code is still the Enter that completed
  // field 3.
  accept();
  EXPECT_EQ(field(), 4);
  EXPECT_EQ(keycode(), key::kEnter);
}

// The leading placeholder is not visited, yet the walk may step onto it when no visited field lies
// before. It completes at once there, so accept() returns 1 without a further key.
TEST_F(AcceptFormTest, UpInTheFirstVisitedFieldReachesTheLeadingPlaceholder) {
  const Screen s = form();
  open_screen(s);
  accept();
  press(key::kUp);  // field 2: nothing visited before it
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(con.bells(), 0) << "one step back was possible";
}

// There is no field to go back to, so Up rings the bell and the edit goes on. X then overwrites
// the A, which gives "XB".
TEST_F(AcceptTest, UpInTheFirstFieldStaysAndBeeps) {
  StringVar<5> v{"AB"};
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(5)).entry(2, 1).build();
  open_screen(s);
  press({key::kUp, 'X', key::kEnter});
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(v.value(), "XB   ");
}

TEST_F(AcceptFormTest, EscRestoresAChangedEntryAndLeavesAnUnchangedOne) {
  const Screen s = form();
  open_screen(s);
  accept();
  // The first Esc ends the change and the second one moves. Since the Z was never completed, it
  // does not reach the variable.
  press({'Z', key::kEsc});  // changed: the old text comes back, the field stays
  press(key::kEsc);         // unchanged: back to field 1, the placeholder
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(name.value(), "OLD       ");
  EXPECT_EQ(text(6, 19, 10), "OLD       ");
}

TEST_F(AcceptFormTest, UpDropsTheChangeAndTheVariableKeepsItsValue) {
  const Screen s = form();
  open_screen(s);
  accept();
  press(key::kEnter);
  accept();  // field 2 completes unchanged
  // Leaving backward gives up the typed XY in both places: the variable keeps ROME and the screen
  // shows it again.
  press({'X', 'Y', key::kUp});  // field 3 changed, then Up
  press(key::kEnter);           // field 2 again
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(city.value(), "ROME  ");
  EXPECT_EQ(text(7, 19, 6), "ROME  ");
}

// Field 2 has been visited, so a plain step back would stop there and wait for a key, and the
// empty script would throw. The escape field is the placeholder 1, which completes without one.
TEST_F(AcceptTest, AnEscapeFieldTakesEscOnAnUnchangedField) {
  StringVar<4> v{"AB"};
  const Screen s = ScreenBuilder(full_screen())
                       .entry(1, 1)
                       .entry(2, 1, v.place(), pic::string(4))
                       .entry(3, 1, v.place(), pic::string(4), escape_to(1))
                       .build();
  open_screen(s);
  accept();
  press(key::kEnter);
  accept();
  ASSERT_EQ(field(), 2);
  press(key::kEsc);
  accept();
  EXPECT_EQ(field(), 1) << "Esc in field 3 goes to its escape field, not to field 2";
}

TEST_F(AcceptTest, ARequiredBlankEntryFlashesUntilAKeyIsTyped) {
  StringVar<4> v;
  const Screen s = ScreenBuilder(full_screen()).entry(3, 5, v.place(), pic::string(4), REQUIRED).build();
  open_screen(s);
  // The colour is read before accept() so that the flash can be compared with it: the same colour
  // with the top bit, 0x80, added.
  const uint8_t select = s.field(0).byte(screen_layout::kResolvedSelect);
  std::string during;
  uint8_t during_colour = 0;
  press(key::kEnter);
  // The hook runs when the script is empty, which is after the Enter on the blank field, during
  // the flash. It notes what is on screen and puts the throwing hook back before it types Q and
  // Enter; otherwise a later wait would run it again.
  con.on_empty = [&](platform::VirtualConsole& c) {
    during = text(3, 5, 4);
    during_colour = attr(3, 5);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key('Q');
    c.push_key(0x1C0D);
  };
  accept();
  EXPECT_EQ(during, std::string(4, '\xDB'));
  EXPECT_EQ(during_colour, select | 0x80);
  EXPECT_GE(con.bells(), 1);
  EXPECT_EQ(v.value(), "Q   ") << "the key that ended the flash is the first key of the new edit";
  EXPECT_EQ(field(), 1);
}

TEST_F(AcceptTest, AnAutoCompleteEntryCompletesPastItsLastPosition) {
  StringVar<3> a, b;
  const Screen s = ScreenBuilder(full_screen())
                       .entry(1, 1, a.place(), pic::string(3), AUTO_COMPLETE)
                       .entry(2, 1, b.place(), pic::string(3))
                       .build();
  open_screen(s);
  type("ABC");
  // Three characters fill the field and no Enter is scripted, so a field that went on waiting
  // would throw.
  accept();
  EXPECT_EQ(field(), 1);
  EXPECT_EQ(a.value(), "ABC");
}

TEST_F(AcceptFormTest, CompleteAllRunsThroughEveryFieldWithoutInput) {
  const Screen s = form();
  open_screen(s);
  accept();
  // Without a number select_field() moves to no particular field but raises complete-all, and it
  // sets the key code to 0. Each accept() after it still completes a single field, so the
  // program's own code for every field gets its turn.
  select_field();  // complete-all
  EXPECT_EQ(keycode(), 0);
  for (int expected : {2, 3, 4}) {
    accept();
    EXPECT_EQ(field(), expected);
  }
  EXPECT_FALSE(current_screen()->complete_all) << "lowered after the last field";
}

// Field 1 completes without a key because it holds a value. The blank required field cannot be
// passed over, so it ends the mode and is edited from the keyboard.
TEST_F(AcceptTest, CompleteAllStopsAtABlankRequiredField) {
  StringVar<4> a{"AAAA"}, b, c{"CC"};
  const Screen s = ScreenBuilder(full_screen())
                       .entry(1, 1, a.place(), pic::string(4))
                       .entry(2, 1, b.place(), pic::string(4), REQUIRED)
                       .entry(3, 1, c.place(), pic::string(4))
                       .build();
  open_screen(s);
  select_field();
  accept();
  EXPECT_EQ(field(), 1);
  type("B");
  press(key::kEnter);  // field 2 is edited normally
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(b.value(), "B   ");
  press(key::kEnter);  // and the mode is over: field 3 waits for a key
  accept();
  EXPECT_EQ(field(), 3);
}

TEST_F(AcceptFormTest, CtrlEnterAlertedCompletesTheScreen) {
  const Screen s = form();
  open_screen(s);
  alert_key(key::kCtrlEsc);
  alert_key(key::kCtrlEnter);
  accept();
  // The alerted key completes just the field it is typed in and leaves alert raised. It is the
  // select_field() below that carries the form through fields 3 and 4.
  press(key::kCtrlEnter);
  accept();
  EXPECT_EQ(field(), 2);
  EXPECT_EQ(keycode(), key::kCtrlEnter);
  EXPECT_TRUE(input_state().alert);
  select_field();
  accept();
  EXPECT_EQ(field(), 3);
  accept();
  EXPECT_EQ(field(), 4);
}

// A number past the last field selects the last one, so 100 gives 12. All fields are placeholders,
// so each accept() returns at once and shows which field was selected.
TEST_F(AcceptTest, SelectFieldNumbers) {
  ScreenBuilder b(full_screen());
  for (int i = 1; i <= 12; ++i) b.entry(i, 1);
  const Screen s = b.build();
  open_screen(s);
  select_field(100);
  accept();
  EXPECT_EQ(field(), 12);
  select_field(-0x4001);  // the field before the one that last completed
  accept();
  EXPECT_EQ(field(), 11);
  select_field(0);  // the one that last completed
  accept();
  EXPECT_EQ(field(), 11);
  select_field(3);
  accept();
  EXPECT_EQ(field(), 3);
}

TEST_F(AcceptTest, SelectingAFieldFarAwayClearsTheVisitedFlagsBetween) {
  StringVar<2> v;
  ScreenBuilder b(full_screen());
  for (int i = 1; i <= 5; ++i) b.entry(i, 1, v.place(), pic::string(2));
  const Screen s = b.build();
  open_screen(s);
  for (int i = 0; i < 4; ++i) {
    press(key::kEnter);
    accept();
  }
  ASSERT_EQ(field(), 4);
  // Fields 1 to 4 have been completed by now. Going back to field 1 clears the flags of fields 2
  // and 3, at indexes 1 and 2, while field 1 keeps its own.
  select_field(1);
  for (int i : {1, 2}) EXPECT_FALSE(current_screen()->fields[static_cast<size_t>(i)].visited) << i;
  EXPECT_TRUE(current_screen()->fields[0].visited);
}

TEST_F(AcceptTest, RunTimeErrors) {
  // The fixture's halt handler records the number and ends the program, which arrives here as
  // ProgramEnd.
  EXPECT_THROW(accept(), ProgramEnd);
  EXPECT_EQ(halted, err::kNoOpenScreen);
  EXPECT_EQ(field(), 0);
  select_field(3);  // without a screen: nothing

  StringVar<2> v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(2)).build();
  open_screen(s);
  // The unary plus turns both lambdas into plain function pointers; as lambdas they would have two
  // different types and could not share one list.
  for (auto statement : {+[] { ask(); }, +[] { accept(); }}) {
    halted = 0;
    idle_procedure(statement, 0);
    con.push_pause_ticks(2);  // the idle procedure runs while nothing is typed
    press(key::kEnter);
    EXPECT_THROW(ask(), ProgramEnd);
    EXPECT_EQ(halted, kAskInIdle);
    // The flag must come down even though the idle procedure was left by an exception.
    EXPECT_FALSE(input_state().in_idle);
    con.reset();
    con.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
  }
}

TEST_F(AcceptTest, NoMemoryForTheEditingBufferIsError8) {
  StringVar<20> v;
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1, v.place(), pic::string(20)).build();
  open_screen(s);
  auto& memory = platform::conventional_memory();
  // Just 10 bytes are left for a field of 20 characters. The memory is taken after the screen is
  // open, so it is the accept that runs short and not the opening.
  memory.reserve(memory.free_bytes() - 10);
  press(key::kEnter);
  EXPECT_THROW(accept(), ProgramEnd);
  EXPECT_EQ(halted, err::kInsufficientMemory);
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

using namespace scr;

TEST_F(AcceptTest, FieldsInARepeatStepThroughItsRowsForwardAndBack) {
  LongVar row;
  StringVar<2> a, b;
  const Screen s = ScreenBuilder(full_screen())
                       .repeat(3, 1, 1, 0, row.place())
                       .entry(5, 1, a.place(), pic::string(2))   // 1
                       .entry(5, 10, b.place(), pic::string(2))  // 2
                       .end_repeat()
                       .entry(10, 1)                              // 3
                       .build();
  open_screen(s);
  // The keys of one step must complete exactly one field, since a key left over would be read by
  // the next step.
  const auto step = [&](std::vector<uint16_t> keys) {
    for (uint16_t k : keys) press(k);
    accept();
    return std::pair{field(), static_cast<int>(row.value())};
  };
  // The row variable is still 0 here: the first field of row 1 completes before it is set.
  EXPECT_EQ(step({'1', key::kEnter}), (std::pair{1, 0}));
  EXPECT_EQ(step({'2', key::kEnter}), (std::pair{2, 1})) << "the last field of row 1: the index is set to 1";
  EXPECT_EQ(step({'3', key::kEnter}), (std::pair{1, 2})) << "row 2";
  EXPECT_EQ(text(6, 1, 2), "3 ");
  // Up in field 2 of row 2, then Up in field 1 of row 2: back to field 2 of row 1.
  EXPECT_EQ(step({key::kUp, key::kUp, 'x', key::kEnter}), (std::pair{2, 1}));
  EXPECT_EQ(text(5, 10, 2), "x ");
  EXPECT_EQ(step({key::kEnter}), (std::pair{1, 2}));
  EXPECT_EQ(step({key::kEnter}), (std::pair{2, 2}));
  EXPECT_EQ(step({key::kEnter}), (std::pair{1, 3}));
  EXPECT_EQ(step({key::kEnter}), (std::pair{2, 3}));
  EXPECT_EQ(step({}), (std::pair{3, 3})) << "after the last row: the field after the repeat";
}

}  // namespace
}  // namespace vd

namespace vd {
namespace {

using namespace scr;

TEST_F(AcceptTest, APauseFieldShowsItsPromptUntilAKeyIsTyped) {
  const Screen s = ScreenBuilder(full_screen()).entry(1, 1).pause(5, 3, "Press any key").build();
  open_screen(s);
  // Written after the screen is open, at the prompt's own place, to show that the pause puts back
  // what it covered.
  write_text("underneath", 5, 3, 0x07);
  accept();
  std::string shown;
  // The empty script means that the pause is waiting, so the prompt is read here while it is
  // visible; the x then ends the wait.
  con.on_empty = [&](platform::VirtualConsole& c) {
    shown = text(5, 3, 13);
    c.on_empty = [](platform::VirtualConsole&) { throw platform::ScriptExhausted(); };
    c.push_key('x');
  };
  accept();
  EXPECT_EQ(shown, "Press any key");
  EXPECT_EQ(field(), 2);
  EXPECT_TRUE(input_state().changed);
  EXPECT_EQ(text(5, 3, 10), "underneath");
  // The Esc is queued first and read by the pause that select_field(2) returns to. From there it
  // goes back to placeholder 1, which completes without a key.
  press(key::kEsc);  // backward: to the placeholder
  select_field(2);
  accept();
  EXPECT_EQ(field(), 1);
}

}  // namespace
}  // namespace vd
