// valderon-db import: notes as one text of 120 characters, headers that leave columns out, a
// malformed field that ends the reading, limits on what a line can be, progress on a terminal.
#include <poll.h>
#include <pty.h>

#include <chrono>

#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;

const char kDumpHeader[] = "record,lastname,firstname,company,number,year,price,value,scanimage,notes\r\n";

// A collector's note longer than a row fills the rows in order, as the form's text box does;
// export gives the rows back joined by line feeds, and that imports to the same card.
TEST_F(ValderonDb, NotesAreOneTextOf120CharactersInFourRows) {
  const std::string note62 = "Rookie card, sharp corners, slight off-centre; bought 1989 at a";  // 63 characters
  import_rows("Griffey,Ken,Upper Deck,1,1989,,,,\"" + note62 + "\"\r\n"
              "Ripken,Cal,Fleer,2,1982,,,,\"short\nsecond row\"\r\n");
  const Outcome dump = db({"dump"});
  EXPECT_EQ(dump.out, std::string(kDumpHeader) + "1,Griffey,Ken,Upper Deck,1,1989,0.00,0.00,,\"" + note62.substr(0, 30) +
                          "\n" + note62.substr(30, 30) + "\n" + note62.substr(60) + "\"\r\n" +
                          "2,Ripken,Cal,Fleer,2,1982,0.00,0.00,,\"short\nsecond row\"\r\n");
  ASSERT_EQ(db({"export", "out.csv"}).status, 0);
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());
  ASSERT_EQ(db({"import", "out.csv"}).status, 0);
  EXPECT_EQ(db({"dump"}).out, dump.out);
  // Exactly 120 characters fit.
  spill(dir_ + "/full.csv", std::string(kHeader) + "A,B,C,1,1990,,,," + std::string(120, 'n') + "\r\n");
  EXPECT_EQ(db({"import", "full.csv"}).status, 0);
}

TEST_F(ValderonDb, AHeaderMayLeaveColumnsOut) {
  spill(dir_ + "/few.csv", "lastname\r\nRuth\r\nGehrig\r\n");
  ASSERT_EQ(db({"import", "few.csv"}).status, 0);
  spill(dir_ + "/some.csv", "year,company,lastname\r\n1954,Topps,Aaron\r\n");
  ASSERT_EQ(db({"import", "some.csv"}).status, 0);
  EXPECT_EQ(db({"dump"}).out, std::string(kDumpHeader) + "1,Ruth,,,,0,0.00,0.00,,\r\n2,Gehrig,,,,0,0.00,0.00,,\r\n"
                                                         "3,Aaron,,Topps,,1954,0.00,0.00,,\r\n");
  EXPECT_EQ(db({"check"}).status, 0);
}

// A malformed quote ends the reading, but the errors of the rows before it are all told, with
// the quote's line, and the user learns that the rest was not read.
TEST_F(ValderonDb, AMalformedQuoteStillReportsTheRowsBeforeIt) {
  spill(dir_ + "/q.csv", std::string(kHeader) +
                             "Good,Row,Topps,1,1990,,,,\r\n"
                             "Bad,Year,Topps,2,19x0,,,,\r\n"
                             "Also,Bad,Topps,3,1990,1.234,,,\r\n"
                             "Broken,\"Quote\"x,Topps,4,1990,,,,\r\n"
                             "Never,Read,Topps,5,zz,,,,\r\n");
  const Outcome r = db({"import", "q.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("row 3 (line 3): year is not a number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("row 4 (line 4): price has more than 2 decimals"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 5: text after the closing quote of a field; the rest of the file was not read"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("row 6"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(in_set("CARDS2.DAT")));
}

// What no row of cards can be is refused where it is met: an endless line, a huge field; "-0" is
// zero (a negative zero would be a non-blank year and come first in the year key).
TEST_F(ValderonDb, LimitsOfALineAndAFieldAndMinusZero) {
  const Outcome zero = db({"import", "/dev/zero"});
  EXPECT_EQ(zero.status, 2) << zero.err;
  EXPECT_NE(zero.err.find("line 1 is longer than 65,536 bytes"), std::string::npos) << zero.err;
  spill(dir_ + "/big.csv", std::string(kHeader) + "A,\"" + std::string(5000, 'b') + "\",C,1,1990,,,,\r\n");
  const Outcome big = db({"import", "big.csv"});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("line 2: a field longer than 4096 bytes"), std::string::npos) << big.err;

  import_rows("Zero,Same,Topps,1,0,0,,,\r\nZero,Same,Topps,2,-0,-0,-0.00,,\r\n");
  const Outcome dump = db({"dump"});
  EXPECT_NE(dump.out.find("2,Zero,Same,Topps,2,0,0.00,0.00,,"), std::string::npos) << dump.out;
  // Equal years: the year key (year, then name) keeps them in record order.
  const Outcome by_year = db({"dump", "--key", "YEAR_KEY"});
  EXPECT_LT(by_year.out.find("\n1,Zero"), by_year.out.find("\n2,Zero")) << by_year.out;
}

TEST_F(ValderonDb, DumpKeyWithoutANameIsExplained) {
  import_rows("Able,Al,Topps,1,1960,,,,\r\n");
  const Outcome r = db({"dump", "--key"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--key wants the name of a key (CAR:NAME_KEY"), std::string::npos) << r.err;
}

// Progress on standard error while it is a terminal; nothing when it is not.
TEST_F(ValderonDb, ALongImportShowsProgressOnATerminalOnly) {
  // Enough cards that the import takes well over the tenth of a second before the first figures.
  std::string rows;
  for (int i = 0; i < 200000; ++i) rows += "Name" + std::to_string(i) + ",F,Topps,1,1990,,,,\r\n";
  spill(dir_ + "/many.csv", std::string(kHeader) + rows);
  // On a file system in memory when there is one: ADD commits every card.
  char templ[] = "/dev/shm/vd_progress_XXXXXX";
  const char* fast = mkdtemp(templ);
  const std::string where = fast ? fast : set_dir();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const std::string csv = dir_ + "/many.csv";
    execl(VALDERON_DB, "valderon-db", "-C", where.c_str(), "import", csv.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(master);
  if (fast) fs::remove_all(where);
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find(" of 200,000 cards, "), std::string::npos) << seen;
  EXPECT_NE(seen.find("cards a second"), std::string::npos) << seen;
  EXPECT_NE(seen.find("imported 200000 cards"), std::string::npos) << seen;

  // Not a terminal: the figures are not written.
  spill(dir_ + "/few.csv", std::string(kHeader) + rows.substr(0, 2000));
  const Outcome r = db({"import", "few.csv"});
  EXPECT_EQ(r.err.find("cards a second"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vd
