// Damaged files, odd files and stopped stations met by the program itself on a pseudo-terminal:
// each must end in a word on the screen at once (a halt, a notice), never in a program that
// freezes and ignores the keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/bytes.h"
#include "tests/support/pty_program.h"
#include "tests/support/stopped_station.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using testing::PtyProgram;

const std::string kMainMenu = "Default Program Configuration";

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class BinaryDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-damage-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Cards put in by the data-file utility beside the program.
  void import(const std::string& rows) {
    std::ofstream(dir_ / "cards.csv") << "lastname,firstname,company,number,year,price,value,scanimage,notes\n" << rows;
    const std::string db = std::string(VALDERON_DB);
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && '" + db + "' import cards.csv >/dev/null 2>&1").c_str()), 0);
  }
  // Past the logo to the main menu.
  static void to_main_menu(PtyProgram& p) {
    ASSERT_TRUE(p.pass_logo());
    ASSERT_TRUE(p.read_until_shown(kMainMenu));
  }
  std::filesystem::path dir_;
};

// The company key's header counts far more nodes than the file holds (its high byte damaged),
// and its second leaf is empty and linked to itself: the listing by company went round that
// leaf at full speed for good, deaf to every key. It halts with the engine's error at once.
TEST_F(BinaryDamage, ACompanyKeyWhoseLeavesGoRoundHaltsTheListingAtOnce) {
  std::string rows;
  for (int i = 0; i < 30; ++i)
    rows += "Name" + std::to_string(i) + ",F,Company" + std::to_string(i % 7) + "," + std::to_string(i) + ",1960,1,2,,\n";
  import(rows);
  std::vector<uint8_t> k = read_bytes(dir_ / "CARDS2.K03");
  constexpr size_t kNode = 512, kNodes = 8, kLastLeaf = 12, kNext = 1, kPrevious = 5;
  uint32_t first = get_u32(&k[kLastLeaf]);
  for (int guard = 0; guard < 16 && get_u32(&k[first * kNode + kPrevious]) != 0; ++guard)
    first = get_u32(&k[first * kNode + kPrevious]);
  const uint32_t second = get_u32(&k[first * kNode + kNext]);
  ASSERT_NE(second, 0u);
  k[second * kNode] = 0;
  put_u32(&k[second * kNode + kNext], second);
  put_u32(&k[kNodes], get_u32(&k[kNodes]) | 0xFF000000u);
  write_bytes(dir_ / "CARDS2.K03", k);

  setenv("VALDERON_PRINTER", (dir_ / "out.prn").c_str(), 1);
  PtyProgram p(dir_, VALDERON_BINARY);
  unsetenv("VALDERON_PRINTER");
  to_main_menu(p);
  p.send("p");
  ASSERT_TRUE(p.read_until_shown("Report Menu"));
  p.send("c");  // Card Company
  ASSERT_TRUE(p.read_until_shown("INVALID KEY FILE")) << p.screen().row(12);
  ASSERT_TRUE(p.read_until_shown("Press any key to continue"));
  p.send("x");
  EXPECT_EQ(p.wait_exit(), 255);
}

// Files the program opens by a name a user or a file gives, made named pipes: opening one for
// reading waited for a writer that never came (Alt-G froze the program, Ctrl-C did nothing). Each
// is refused at once as a file that is not there: the logo and the card's picture say "No
// picture", the national-language file is left out, help comes from the next place it is found.
TEST_F(BinaryDamage, NamedPipesWhereFilesShouldBeAreRefusedAtOnce) {
  import("Aaron,Hank,Bowman,170,1954,7.25,300,PIPE.PCX,\n");
  for (const char* name : {"KPZ.PCX", "pipe.pcx", "OPTIONS.CTL", "VALDERON.HLP"})
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0) << name;
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.read_until_shown("No picture: ")) << "the logo";
  ASSERT_TRUE(p.pass_logo());
  ASSERT_TRUE(p.read_until_shown(kMainMenu));
  p.send("\x1bOP");  // F1
  ASSERT_TRUE(p.read_until_shown("Welcome to VALDERONS")) << p.screen().row(12);
  p.send("\x1b");
  ASSERT_TRUE(p.read_until_gone("Welcome to VALDERONS"));
  p.send("\x1b[B\r");  // " Baseball  Cards "
  ASSERT_TRUE(p.read_until_shown("Hank Aaron"));
  p.send("\x1bg");  // Alt-G
  ASSERT_TRUE(p.read_until_shown("No picture: PIPE.PCX")) << p.screen().row(12);
  ASSERT_TRUE(p.read_until_shown("--Press Any Key to Continue--"));
  p.send(" ");
  ASSERT_TRUE(p.read_until_shown("BASEBALL CARD DISPLAY TABLE"));
  p.send("\x1b\x1b");  // Ctrl-Esc: out of the table, then out of the program
  ASSERT_TRUE(p.read_until_shown("MAIN MENU"));
  p.send("\x1b\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

// Another station stopped (Ctrl-Z, a debugger, a frozen client) while it holds the card file's
// header lock: Ins in the card table waited in the system without a word for as long as that
// station stayed stopped, and Ctrl-C was served only after it went on. After about a second the
// program says that it waits for another station, Ctrl-C brings up the STOP prompt meanwhile, and
// when the lock comes free it goes on by itself with the notice gone. Esc at the STOP prompt ends
// the program even while the station stays stopped.
TEST_F(BinaryDamage, AStationStoppedWithTheHeaderLockIsWaitedForVisiblyAndCtrlCIsServed) {
  import("Aaron,Hank,Bowman,170,1954,7.25,300,,\nMays,Willie,Topps,244,1959,12.50,150,,\n");
  const std::string kWaiting = "WAITING FOR ANOTHER STATION";
  for (const bool go_on : {true, false}) {
    SCOPED_TRACE(go_on ? "Enter at the STOP prompt, then the lock comes free" : "Esc at the STOP prompt");
    PtyProgram p(dir_, VALDERON_BINARY);
    to_main_menu(p);
    p.send("\x1b[B\r");  // " Baseball  Cards "
    ASSERT_TRUE(p.read_until_shown("Willie Mays"));
    testing::StoppedStation station((dir_ / "CARDS2.DAT").string());
    ASSERT_TRUE(station.holds());
    p.send("\x1b[2~");  // Ins
    ASSERT_TRUE(p.read_until_shown(kWaiting)) << p.screen().row(25);
    EXPECT_TRUE(p.screen().shows("Willie Mays")) << "the table stays as it was";
    p.send("\x03");  // Ctrl-C
    ASSERT_TRUE(p.read_until_shown("Program Stop")) << p.screen().row(12);
    if (!go_on) {
      p.send("\x1b");
      EXPECT_EQ(p.wait_exit(), 0);
      continue;
    }
    p.send("\r");
    ASSERT_TRUE(p.read_until_gone("Program Stop"));
    EXPECT_TRUE(p.screen().shows(kWaiting)) << "still waiting";
    station.let_go();
    ASSERT_TRUE(p.read_until_shown("Card Entry/Edit Form"));
    EXPECT_FALSE(p.screen().shows(kWaiting)) << p.screen().row(25);
    p.send("\x1b\x1b");  // Ctrl-Esc: out of the form, the table and the program
    for (int i = 0; i < 3 && p.running(); ++i) {
      p.read_for(300ms);
      p.send("\x1b\x1b");
    }
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

// A station stopped while it creates the file set holds the directory's creation lock: a station
// starting meanwhile waited for it in the system, deaf to Ctrl-C. It says that it waits, and
// Ctrl-C brings up the STOP prompt, whose Esc ends it.
TEST_F(BinaryDamage, AStartWhileAStoppedStationCreatesTheSetCanBeEnded) {
  std::ofstream(dir_ / ".valderon-db.lock").put('\0');
  testing::StoppedStation station((dir_ / ".valderon-db.lock").string());
  ASSERT_TRUE(station.holds());
  PtyProgram p(dir_, VALDERON_BINARY);
  ASSERT_TRUE(p.read_until_shown("WAITING FOR ANOTHER STATION")) << p.screen().row(25);
  p.send("\x03");  // Ctrl-C
  ASSERT_TRUE(p.read_until_shown("Program Stop")) << p.screen().row(12);
  p.send("\x1b");
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
}  // namespace vd
