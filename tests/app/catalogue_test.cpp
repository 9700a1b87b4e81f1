/*
 * Checks the procedure catalogue and its call table by lookup, position and printed text, then
 * makes real calls to see how arguments are fitted or refused. The last test reads the shared
 * GLOBALS group both by field and as raw bytes, resetting it first because its values outlive a
 * single test.
 */
#include "app/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/globals.h"
#include "app/procedures.h"
#include "runtime/core/errors.h"
#include "tests/app/app_fixture.h"

namespace vd::app {
namespace {

TEST(Catalogue, NamesEveryProcedureInItsModuleInOrder) {
  const auto procs = catalogue().procedures();
  // The size is asserted, not just expected, because the positions read next, up to index 2 and
  // the last, exist only in a filled list.
  ASSERT_EQ(procs.size(), 26u);
  EXPECT_EQ(procs.front().name, "VALDERON");
  EXPECT_EQ(procs[2].name, "G_RUNPROC");
  EXPECT_EQ(procs[2].parameters.size(), 1u);
  EXPECT_EQ(procs.back().name, "CLREX");
  EXPECT_EQ(catalogue().find("CARD_UP")->module, "VALDER06.PRO");
  EXPECT_EQ(catalogue().find("NO_SUCH"), nullptr);
  EXPECT_EQ(binary_modules()[0].routines, 79);
  EXPECT_EQ(binary_modules()[1].routines, 21);
}

TEST(Catalogue, CallTableNamesOnlyCataloguedProcedures) {
  for (const CallEdge& e : call_table()) {
    EXPECT_NE(catalogue().find(e.caller), nullptr) << e.caller;
    EXPECT_NE(catalogue().find(e.callee), nullptr) << e.callee;
  }
  std::ostringstream out;
  print_call_table(out);
  // Callees follow in table order, and idle procedures come after a semicolon; LEAVE below has
  // only an idle one, so its line has no semicolon.
  EXPECT_NE(out.str().find("MAIN_MENU (VALDER01.PRO): SETUP_TAB, EXPORT_EM, CARD_TABLE, REPORT_MENU, G_RUNPROC, "
                           "LEAVE, CLRMAIN; MAINMASK as idle procedure\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("LEAVE (VALDER04.PRO): TIMER as idle procedure\n"), std::string::npos);
}

// G_RUNPROC runs its command (here through a command processor that does nothing) in a directory
// of its own.
class Call : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    setenv("COMSPEC", "/bin/true", 1);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    AppTest::TearDown();
  }
};

TEST_F(Call, TextArgumentIsCutToItsParameter) {
  call("G_RUNPROC", {Value::of_text(std::string(60, 'x'))});
  EXPECT_EQ(G_RUNPROC_COMMAND().bytes(), std::string(50, 'x'));
  // The shorter command must also wipe the 50 x's of the call before: 8 characters and 42 blanks
  // fill the parameter again.
  call("G_RUNPROC", {Value::of_text("SCAN.EXE")});
  EXPECT_EQ(G_RUNPROC_COMMAND().bytes(), "SCAN.EXE" + std::string(42, ' '));
}

TEST_F(Call, TooManyArgumentsHaltWith22) {
  testing::internal::CaptureStderr();
  try {
    call("CARD_TABLE", {Value::of_long(1)});
    FAIL();
  } catch (const ProgramEnd& end) {
    // The halt arrives as an exception with exit code 255; the 22 appears only in the text on
    // stderr.
    EXPECT_EQ(end.exit_code, 255);
  }
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("0 DEFINED - 1 PASSED"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ERROR CODE:22 INCORRECT NUMBER OF PARAMETERS"), std::string::npos) << shown;
}

TEST(Globals, GroupLayoutAndInitialValues) {
  reset_globals();
  EXPECT_EQ(GLOBALS.length(), 65u);
  EXPECT_EQ(GLOBALS.def(EXIT_ANSWER).offset, 64);
  EXPECT_EQ(GLOBALS.def(REPORT_LINE).offset, 32);
  EXPECT_EQ(to_long(read(ACTION())), 0);
  EXPECT_EQ(read(global(FORM_MESSAGE)).bytes(), std::string(30, ' '));
  EXPECT_EQ(read(global(EXIT_ANSWER)).bytes(), " ");
  assign(global(REPORT_PAGE), Value::of_long(3));
  assign(ACTION(), Value::of_long(ACTION_CHANGE));
  // REPORT_PAGE lies just before REPORT_LINE at offset 32, so its 3 shows in raw byte 30.
  EXPECT_EQ(GLOBALS.data()[30], 3);
  reset_globals();
  EXPECT_EQ(to_long(read(global(REPORT_PAGE))), 0);
}

}  // namespace
}  // namespace vd::app
