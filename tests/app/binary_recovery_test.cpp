// The program binary on a pseudo-terminal, started on a card file that a power cut left with its
// keys behind its records (the cards were committed, the key writes never reached the disk) and
// its open marker still there: the opening says what it mended, and the card table shows every
// card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/files.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"
#include "tests/support/pty_program.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using vd::testing::PtyProgram;

void add_card(const std::string& last, int year) {
  app::CARDS2.clear();
  app::CARDS2.record.set(app::CAR_LASTNAME, Value::of_text(last));
  app::CARDS2.record.set(app::CAR_FIRSTNAME, Value::of_text("Al"));
  app::CARDS2.record.set(app::CAR_YEAR, Value::of_long(year));
  add(app::CARDS2);
  ASSERT_EQ(error_code(), 0);
}

TEST(BinaryRecovery, KeysACutLeftBehindAreRebuiltAtStartAndTheTableShowsEveryCard) {
  char tmpl[] = "/tmp/vd-recovery-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path here = fs::current_path();
  const fs::path work = dir / "work", old_keys = dir / "keys", cut = dir / "cut";
  fs::create_directories(work);
  fs::create_directories(old_keys);
  fs::create_directories(cut);
  fs::current_path(work);
  ASSERT_EQ(create(app::CARDS2), 0);
  close(app::CARDS2);
  ASSERT_EQ(share(app::CARDS2), 0);
  add_card("Aaron", 1954);
  add_card("Banks", 1955);
  close(app::CARDS2);
  for (const char* k : {"CARDS2.K01", "CARDS2.K02", "CARDS2.K03"}) fs::copy_file(k, old_keys / k);
  // Three more cards committed, then the power goes: the data and memo files and the marker are
  // on the disk as the station left them, the keys as they were at the last clean close.
  ASSERT_EQ(share(app::CARDS2), 0);
  add_card("Clemente", 1956);
  add_card("Drysdale", 1957);
  add_card("Erskine", 1958);
  for (const auto& e : fs::directory_iterator(work)) fs::copy_file(e.path(), cut / e.path().filename());
  close(app::CARDS2);
  reset_file_engine();
  fs::current_path(here);
  ASSERT_TRUE(fs::exists(cut / "CARDS2.OPN"));
  for (const char* k : {"CARDS2.K01", "CARDS2.K02", "CARDS2.K03"})
    fs::copy_file(old_keys / k, cut / k, fs::copy_options::overwrite_existing);

  {
    PtyProgram p(cut, VALDERON_BINARY);
    ASSERT_TRUE(p.read_until_shown("CARDS2 WAS NOT CLOSED CLEANLY: KEYS REBUILT")) << p.screen().row(25);
    p.send(" ");
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown("Default Program Configuration"));
    p.send("\x1b[B\r");  // " Baseball  Cards "
    ASSERT_TRUE(p.read_until_shown("Total Number of Cards:               5")) << p.screen().row(24);
    for (const char* name : {"Aaron", "Banks", "Clemente", "Drysdale", "Erskine"})
      EXPECT_TRUE(p.screen().shows(name)) << name;
    p.send("\x1b");  // back to the main menu, and out
    ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
    p.send("q");
    ASSERT_TRUE(p.read_until_shown("Do You Really Want to Exit? (Y/N)"));
    p.send("y\r");
    EXPECT_EQ(p.wait_exit(), 0);
  }
  EXPECT_FALSE(fs::exists(cut / "CARDS2.OPN")) << "the marker goes with the program's clean end";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vd
