// The card form completed with Ctrl-Enter while the cursor is in the notes, through the program
// binary on a pseudo-terminal: the card is written with its notes, which the full display shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/pty_program.h"

namespace vd {
namespace {

using vd::testing::PtyProgram;

TEST(BinaryCardNotes, CtrlEnterInTheNotesWritesTheCard) {
  char tmpl[] = "/tmp/vd-notes-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  {
    PtyProgram p(dir, VALDERON_BINARY);
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    p.send("\x1b[B\r");  // " Baseball  Cards ": an empty collection opens the form for an add
    ASSERT_TRUE(p.read_until_shown("Record will be Added"));
    p.send("Smith\r");
    for (int i = 0; i < 7; ++i) p.send("\r");  // First Name .. Scan Image, left as they are
    p.send("first row");
    p.send("\n");  // Ctrl-J, a plain terminal's Ctrl-Enter, with the cursor in the notes
    ASSERT_TRUE(p.read_until_shown("Smith")) << p.screen().row(7);
    ASSERT_TRUE(p.read_until_shown("Total Number of Cards:               1"))
        << "the form was not completed: " << p.screen().row(24);
    p.send("\x1b" "f");  // Alt-F: the full display shows the notes that were written
    ASSERT_TRUE(p.read_until_shown("Full Card Display Screen"));
    EXPECT_TRUE(p.read_until_shown("first row"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vd
