// valderon-db on damaged sets, leftovers of killed commands and sets being written: every command
// ends in time with a clear word, and what check recommends leads somewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/value.h"
#include "runtime/files/data_file.h"
#include "runtime/files/key_node.h"
#include "tests/support/stopped_station.h"
#include "tests/tools/bounded_run.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;
using namespace std::chrono_literals;

constexpr size_t kNode = 512;

class DbDamage : public ValderonDb {
 protected:
  // A command with a time bound (bounded_run.h).
  Outcome bounded(std::vector<std::string> args, std::chrono::seconds limit = 10s) {
    return bounded_wait(start(std::move(args), "b"), limit);
  }
  // Thirty cards over seven companies: a company key of a root and four leaves.
  void thirty_cards() {
    std::string rows;
    for (int i = 0; i < 30; ++i)
      rows += "Name" + std::to_string(i) + ",F,Company" + std::to_string(i % 7) + "," + std::to_string(i) +
              ",1960,1,2,,note " + std::to_string(i) + "\r\n";
    import_rows(rows);
  }
};

size_t find_text(const std::vector<uint8_t>& b, const std::string& text) {
  const std::string s(b.begin(), b.end());
  return s.find(text);
}

uint32_t link_of(const std::vector<uint8_t>& k, uint32_t n, size_t at) { return get_u32(&k[n * kNode + at]); }

// The header of the company key counts far more nodes than the file holds, and its second leaf
// is empty and linked to itself: dump went round it at full speed for good. Now it stops at once
// with the engine's error and the advice to run check, which names the damage.
TEST_F(DbDamage, AKeyWhoseLeavesGoRoundStopsDumpAtOnce) {
  thirty_cards();
  std::vector<uint8_t> k = bytes("CARDS2.K03");
  uint32_t first = get_u32(&k[KeyHeader::kLastLeaf]);
  for (int guard = 0; guard < 16 && link_of(k, first, KeyNode::kPrevious) != 0; ++guard)
    first = link_of(k, first, KeyNode::kPrevious);
  const uint32_t second = link_of(k, first, KeyNode::kNext);
  k[second * kNode + KeyNode::kCount] = 0;
  put_u32(&k[second * kNode + KeyNode::kNext], second);
  put_u32(&k[KeyHeader::kNodes], get_u32(&k[KeyHeader::kNodes]) | 0xFF000000u);
  put_bytes("CARDS2.K03", k);

  const Outcome r = bounded({"dump", "--key", "COMPANY_KEY"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("38 INVALID KEY FILE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("`valderon-db check`"), std::string::npos) << r.err;
  const Outcome c = bounded({"check"});
  EXPECT_NE(c.out.find("CARDS2.K03: node count"), std::string::npos) << c.out;
}

// A station stopped half-way through a statement holds the header lock. A command that reads the
// set waited for it without a word: it says after about a second that it waits, and goes on by
// itself when the station lets go.
TEST_F(DbDamage, ACommandWaitingForAStoppedStationSaysSoAndGoesOnWhenItLetsGo) {
  import_rows(kThreeCards);
  testing::StoppedStation station(in_set("CARDS2.DAT"));
  ASSERT_TRUE(station.holds());
  const Child dump = start({"dump"}, "d");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (slurp(dump.err).find("waiting for another station") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(slurp(dump.err).find("waiting for another station to finish with CARDS2.DAT"), std::string::npos);
  station.let_go();
  const auto still = bounded_wait(dump);
  EXPECT_EQ(still.status, 0) << still.err;
  EXPECT_NE(still.out.find("Carter"), std::string::npos);
}

// check during another station's statement that does not end: it waited ten seconds, then
// reported what it found half-way and recommended rebuild or repair for damage that is not there.
// It waits visibly for as long as --wait says, and then says its findings may be those of a set
// being written, without a recommendation; a lock that comes free meanwhile is taken and the
// check is the usual one.
TEST_F(DbDamage, ACheckWithoutTheHeaderLockRecommendsNothing) {
  import_rows(kThreeCards);
  fs::remove(in_set("CARDS2.K03"));  // what check would see as "only the key files disagree"
  {
    testing::StoppedStation station(in_set("CARDS2.DAT"));
    ASSERT_TRUE(station.holds());
    const auto started = std::chrono::steady_clock::now();
    const Outcome r = bounded({"check", "--wait", "2"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "it waited as --wait says";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("waiting for another station"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("may be those of a set that another station was writing"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("valderon-db rebuild"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("valderon-db repair"), std::string::npos) << r.out;
  }
  {
    testing::StoppedStation station(in_set("CARDS2.DAT"));
    const Child check = start({"check"}, "c");
    std::this_thread::sleep_for(1500ms);
    station.let_go();
    const Outcome r = bounded_wait(check);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("only the key files disagree: `valderon-db rebuild CARDS2`"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("without the header lock"), std::string::npos) << r.err;
  }
}

// Two bytes of a key descriptor in the data file changed: check called the set clean (or blamed a
// key file and sent the user to rebuild), while rebuild, repair, export and the program stopped
// with 42 INVALID KEY DECLARATION: the cards could not be got out. check names the damaged
// declaration in the data file and sends the user to repair, which writes the declaration back
// and says so; export reads the cards meanwhile, straight from their records.
TEST_F(DbDamage, ADamagedDeclarationIsNamedWrittenBackAndItsCardsStillGoOut) {
  import_rows(kThreeCards);
  {
    // The configuration set, as the program's first start leaves it with one configuration.
    const auto old = fs::current_path();
    fs::current_path(set_dir());
    ASSERT_EQ(create(app::CONFIG2), 0);
    app::CONFIG2.clear();
    app::CONFIG2.record.set(app::FIG_PICTUREPATH, Value::of_text("/CARDS/PCX/"));
    add(app::CONFIG2);
    close(app::CONFIG2);
    reset_file_engine();
    fs::current_path(old);
  }
  struct Case {
    const char* name;
    const char* set;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* named;  // in check's report
  };
  const Case cases[] = {
      {"the company key's attribute and length", "CARDS2",
       [](std::vector<uint8_t>& d) {
         const size_t at = find_text(d, "CAR:COMPANY_KEY") + 16;
         d[at] ^= 0x20;
         d[at + 1] += 1;
       },
       "declaration: key CAR:COMPANY_KEY is damaged"},
      {"the name key's component count", "CARDS2", [](std::vector<uint8_t>& d) { d[find_text(d, "CAR:NAME_KEY") - 1] = 7; },
       "declaration: key CAR:NAME_KEY is damaged"},
      {"a field's name", "CARDS2", [](std::vector<uint8_t>& d) { d[find_text(d, "CAR:FIRSTNAME") + 4] = 'X'; },
       "declaration: field CAR:FIRSTNAME is damaged"},
      {"the header's field count", "CARDS2", [](std::vector<uint8_t>& d) { put_u16(&d[header_at::field_count], 300); },
       "header: the counts and names of the declaration differ"},
      {"the configuration key's attribute", "CONFIG2",
       [](std::vector<uint8_t>& d) { d[find_text(d, "FIG:PICTUREKEY") + 16] ^= 0x10; },
       "declaration: key FIG:PICTUREKEY is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dat = std::string(c.set) + ".DAT";
    const std::vector<uint8_t> sound = bytes(dat);
    std::vector<uint8_t> damaged = sound;
    c.damage(damaged);
    put_bytes(dat, damaged);

    const Outcome check = bounded({"check", c.set});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find(std::string(c.set) + ": " + c.named), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("`valderon-db repair " + std::string(c.set) + "`"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("valderon-db rebuild"), std::string::npos) << check.out;
    if (std::string(c.set) == "CARDS2") {
      const Outcome out = bounded({"export", "-"});
      EXPECT_EQ(out.status, 0) << out.err;
      EXPECT_NE(out.out.find("Baker,Bo,Fleer,2,1970,3.00,4.00,,second note"), std::string::npos) << out.out;
    }
    const Outcome repair = bounded({"repair", c.set});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("declaration: written back as the program declares it"), std::string::npos) << repair.out;
    EXPECT_EQ(bytes(dat), sound) << "the declaration is the program's again, the records untouched";
    EXPECT_EQ(bounded({"check", c.set}).status, 0);
    put_bytes(dat, sound);
  }
}

// check while an import adds cards, several times over: under the header lock it sees the set as
// it stands between two of the import's statements, which is whole; it may never report problems
// that are not there and recommend mending them.
TEST_F(DbDamage, CheckDuringAnImportFindsTheSetWhole) {
  import_rows(kThreeCards);
  std::string rows;
  for (int i = 0; i < 20000; ++i)
    rows += "Name" + std::to_string(i) + ",F,Co" + std::to_string(i % 97) + "," + std::to_string(i) + ",1960,1,2,,n\r\n";
  spill(dir_ + "/more.csv", std::string(kHeader) + rows);
  const Child import = start({"import", "more.csv"}, "i");
  int checks = 0, status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(import.pid, &status, WNOHANG) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the import did not end in time";
    const Outcome r = bounded({"check", "CARDS2"}, 60s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "CARDS2: clean\n") << r.err;
    ++checks;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(import.err);
  EXPECT_NE(bounded({"dump"}).out.find("\n20003,Name19999,"), std::string::npos);
  std::printf("%d checks during the import\n", checks);
}

// A rebuild or repair killed half-way leaves its sort file (about 1.4 times the data file) and
// key files under their temporary names; check said clean. It names each, and repair removes them.
TEST_F(DbDamage, CheckNamesWhatAKilledRebuildLeftAndRepairRemovesIt) {
  import_rows(kThreeCards);
  for (const char* f : {"CARDS2.KTP", "CARDS2.N01", "CARDS2.N03"}) spill(in_set(f), std::string(1024, 'x'));
  const Outcome check = bounded({"check"});
  EXPECT_EQ(check.status, 1) << check.out;
  for (const char* f : {"CARDS2.KTP", "CARDS2.N01", "CARDS2.N03"})
    EXPECT_NE(check.out.find(std::string("CARDS2: ") + f + ": left by a rebuild or repair that never finished"),
              std::string::npos)
        << f << "\n" << check.out;
  EXPECT_NE(check.out.find("`valderon-db repair CARDS2`"), std::string::npos) << check.out;
  const Outcome repair = bounded({"repair"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  for (const char* f : {"CARDS2.KTP", "CARDS2.N01", "CARDS2.N03"}) EXPECT_FALSE(fs::exists(in_set(f))) << f;
  EXPECT_EQ(bounded({"check"}).out, "CARDS2: clean\n");
}

// repair on a disk that is still full (an import filled it) stopped where rebuilding the keys
// needed room, and said "the disk is full; `valderon-db repair` tidies the set": itself, in a
// circle. It says to free space first, and what the set holds now; with room it mends the set.
TEST_F(DbDamage, RepairOnAStillFullDiskSaysToFreeSpaceAndWhatTheSetHolds) {
  std::string rows;
  for (int i = 0; i < 3000; ++i)
    rows += "Name" + std::to_string(i) + ",F,Co" + std::to_string(i % 97) + "," + std::to_string(i) + ",1960,1,2,,note " +
            std::to_string(i) + std::string(static_cast<size_t>(i % 20), 'x') + "\r\n";
  spill(dir_ + "/more.csv", std::string(kHeader) + rows);
  // A disk somewhat smaller than the set of these cards, so that the import fills it with records,
  // notes and keys each part way (the import writes its records and notes in pieces of half a
  // megabyte).
  const bool mounted = ::mount("tmpfs", set_dir().c_str(), "tmpfs", 0, "size=1300k") == 0;
  struct Unmount {
    bool mounted;
    std::string dir;
    ~Unmount() {
      if (mounted) ::umount(dir.c_str());
    }
  } unmount{mounted, set_dir()};
  std::function<void()> limit;
  if (!mounted) {
    std::printf("no tmpfs can be mounted here (%s): the disk fills through a file size limit\n", std::strerror(errno));
    limit = [] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit r{40 * 1024, 40 * 1024};
      setrlimit(RLIMIT_FSIZE, &r);
    };
  }
  const Outcome filled = bounded_wait(start({"import", "more.csv"}, "i", limit));
  ASSERT_EQ(filled.status, 2) << filled.err;
  const Outcome still = bounded_wait(start({"repair"}, "r", limit));
  EXPECT_EQ(still.status, 2) << still.out << still.err;
  EXPECT_NE(still.err.find("the disk is full: free some space on it first"), std::string::npos) << still.err;
  EXPECT_EQ(still.err.find("`valderon-db repair` tidies"), std::string::npos) << still.err;
  if (mounted) {
    ASSERT_EQ(::mount("tmpfs", set_dir().c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
  }
  const Outcome repaired = bounded({"repair"});
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  const Outcome dump = bounded({"dump"});
  const size_t cards = static_cast<size_t>(std::count(dump.out.begin(), dump.out.end(), '\n')) - 1;
  EXPECT_NE(still.err.find("CARDS2 holds " + std::to_string(cards) + " cards now"), std::string::npos)
      << still.err << "\n" << cards;
  EXPECT_EQ(bounded({"check"}).out, "CARDS2: clean\n");
}

// An import whose notes file cannot grow any more (here a limit on the size of a file; a quota,
// or a disk whose last room the records still find, does the same) stops with the disk full, and
// the set it leaves counts no card whose notes never reached the file: repair cuts what the
// import never finished and sets no card aside, and every card left has its notes.
TEST_F(DbDamage, AnImportStoppedWhereTheNotesCannotGrowLeavesNoCardWithoutItsNotes) {
  std::string rows;
  for (int i = 0; i < 3000; ++i)
    rows += "Name" + std::to_string(i) + ",F,Co" + std::to_string(i % 97) + "," + std::to_string(i) +
            ",1960,1,2,,note " + std::to_string(i) + "\r\n";
  spill(dir_ + "/more.csv", std::string(kHeader) + rows);
  const auto limit = [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit r{200 * 1024, 200 * 1024};  // the notes (256 bytes a card) reach it first
    setrlimit(RLIMIT_FSIZE, &r);
  };
  const Outcome filled = bounded_wait(start({"import", "more.csv"}, "i", limit));
  ASSERT_EQ(filled.status, 2) << filled.err;
  const Outcome repaired = bounded({"repair"});
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_EQ(repaired.out.find("set aside"), std::string::npos) << repaired.out;
  EXPECT_EQ(bounded({"check"}).out, "CARDS2: clean\n");
  const Outcome dump = bounded({"dump"});
  size_t cards = 0;
  for (size_t at = dump.out.find('\n'); at != std::string::npos && at + 1 < dump.out.size(); at = dump.out.find('\n', at + 1)) {
    const size_t end = dump.out.find('\n', at + 1);
    const std::string line = dump.out.substr(at + 1, end - at - 1);
    const std::string name = line.substr(line.find(',') + 1, line.find(',', line.find(',') + 1) - line.find(',') - 1);
    EXPECT_NE(line.find("note " + name.substr(4)), std::string::npos) << line;
    ++cards;
  }
  EXPECT_GT(cards, 0u) << dump.out;
}

}  // namespace
}  // namespace vd
