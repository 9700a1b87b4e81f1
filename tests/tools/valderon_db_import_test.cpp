// valderon-db import: notes as one text of 120 characters, headers that leave columns out, a
// malformed field that ends the reading, limits on what a line can be, progress on a terminal.
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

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

// The cards are read from the file as they go in, not held in memory: a file whose cards would
// take several times the memory the import may have goes in whole, from a file, from standard
// input, and from a pipe (which is kept aside on the disk for the second reading).
TEST_F(ValderonDb, AnImportTakesLittleMemoryForALargeFile) {
  std::string rows;
  for (int i = 0; i < 40000; ++i)
    rows += "Name" + std::to_string(i) + ",F,Topps," + std::to_string(i) + ",1990,1.00,2.00,C.PCX,note " +
            std::to_string(i) + "\r\n";
  spill(dir_ + "/large.csv", std::string(kHeader) + rows);
  const std::string csv = dir_ + "/large.csv";
  for (const char* from : {"a file", "standard input", "a pipe"}) {
    SCOPED_TRACE(from);
    const std::string how = from;
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
    const Outcome r = wait_for(start({"import", how == "a file" ? "large.csv" : "-"}, "m", [&] {
      if (how == "standard input") dup2(::open(csv.c_str(), O_RDONLY), 0);
      if (how == "a pipe") {  // read once only: the import keeps a copy for its second reading
        int ends[2];
        if (pipe(ends) != 0) _exit(126);
        if (fork() == 0) {
          ::close(ends[0]);
          const std::string text = slurp(csv);
          for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
            if (n <= 0) _exit(1);
            at += static_cast<size_t>(n);
          }
          _exit(0);
        }
        ::close(ends[1]);
        dup2(ends[0], 0);
      }
#if !defined(__SANITIZE_ADDRESS__)
      const rlimit r{48u << 20, 48u << 20};  // the sanitizer's shadow memory would not fit
      setrlimit(RLIMIT_DATA, &r);
#endif
    }));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("imported 40000 cards"), std::string::npos) << r.err;
  }
  EXPECT_EQ(db({"check"}).status, 0);
}

// The disk fills during an import, wherever it fills (a memo block, a record, a key node): the
// count told is the cards the set holds once `repair` has tidied it. Among the sizes tried some
// fill during a key write, when the record is in the set and its keys are not yet.
TEST_F(ValderonDb, ADiskThatFillsIsToldWithTheCardsInTheSet) {
  std::string rows;
  for (int i = 0; i < 3000; ++i)
    rows += "Name" + std::to_string(i * 7919 % 3000) + ",F" + std::to_string(i % 40) + ",Co" + std::to_string(i % 9) +
            "," + std::to_string(i) + "," + std::to_string(1950 + i % 45) + ",1.50,2.00,,note " +
            std::string(static_cast<size_t>(i % 30), 'x') + "\r\n";
  spill(dir_ + "/many.csv", std::string(kHeader) + rows);
  const bool mounting = ::mount("tmpfs", set_dir().c_str(), "tmpfs", 0, "size=64k") == 0;
  if (mounting) ::umount(set_dir().c_str());
  int key_fills = 0;
  // Small disks fill while the records and memos go out, larger ones (the cards fit, their keys
  // not) while the key nodes do: the sizes follow from the set the file makes where there is room.
  ASSERT_EQ(db({"import", "many.csv"}).status, 0);
  auto pages = [&](const char* name) { return (fs::file_size(in_set(name)) + 4095) / 4096 * 4096; };
  const size_t cards = pages("CARDS2.DAT") + pages("CARDS2.MEM");
  const size_t keys = pages("CARDS2.K01") + pages("CARDS2.K02") + pages("CARDS2.K03");
  fs::remove_all(set_dir());
  fs::create_directory(set_dir());
  std::vector<size_t> rooms;
  for (size_t k = 0; k < 12; ++k) rooms.push_back(96 * 1024 + k * (cards - 96 * 1024) / 12);
  // (How full the key nodes end up depends on how the inserts fell into batches, which varies
  // with the machine's load: the rooms stay well below what the keys took here.)
  for (size_t k = 1; k <= 12; ++k) rooms.push_back(cards + k * keys / 20);
  for (const size_t room : rooms) {
    SCOPED_TRACE("room " + std::to_string(room));
    std::function<void()> limit;
    struct Unmount {  // also when an assertion ends the test
      bool mounted;
      std::string dir;
      ~Unmount() {
        if (mounted) ::umount(dir.c_str());
      }
    } unmount{false, set_dir()};
    if (mounting) {
      ASSERT_EQ(::mount("tmpfs", set_dir().c_str(), "tmpfs", 0, ("size=" + std::to_string(room)).c_str()), 0);
      unmount.mounted = true;
    } else {
      limit = [room] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{room / 4, room / 4};
        setrlimit(RLIMIT_FSIZE, &r);
      };
    }
    const Outcome filled = wait_for(start({"import", "many.csv"}, "f", limit));
    EXPECT_EQ(filled.status, 2) << filled.err;
    const std::string told = "the disk is full: ";
    const size_t at = filled.err.find(told);
    ASSERT_NE(at, std::string::npos) << filled.err;
    std::string figure = filled.err.substr(at + told.size(), filled.err.find(' ', at + told.size()) - at - told.size());
    std::erase(figure, ',');
    if (mounting) {
      ASSERT_EQ(::mount("tmpfs", set_dir().c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
    }
    if (db({"check"}).out.find("only the key files disagree") != std::string::npos) ++key_fills;
    const Outcome repaired = db({"repair"});
    ASSERT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    const Outcome exported = db({"export", "-"});
    EXPECT_NE(exported.err.find("exported " + figure + " card"), std::string::npos) << filled.err << exported.err;
    unmount.mounted = false;
    if (mounting) ::umount(set_dir().c_str());
    fs::remove_all(set_dir());
    fs::create_directory(set_dir());
  }
  EXPECT_GT(key_fills, 0);
}

}  // namespace
}  // namespace vd
