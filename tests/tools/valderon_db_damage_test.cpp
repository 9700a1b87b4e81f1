// valderon-db on damaged sets, leftovers of killed commands and sets being written: every command
// ends in time with a clear word, and what check recommends leads somewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "runtime/core/bytes.h"
#include "runtime/files/key_node.h"
#include "tests/support/stopped_station.h"
#include "tests/tools/valderon_db_fixture.h"

namespace vd {
namespace {

using namespace dbtest;
using namespace std::chrono_literals;

constexpr size_t kNode = 512;

class DbDamage : public ValderonDb {
 protected:
  // A command with a time bound: a command still running after it is killed, and the outcome
  // says so (status -2) instead of hanging the suite.
  Outcome bounded(std::vector<std::string> args, std::chrono::seconds limit = 10s) {
    return bounded_wait(start(std::move(args), "b"), limit);
  }
  Outcome bounded_wait(const Child& child, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    while (waitpid(child.pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &wstatus, 0);
        return {-2, slurp(child.out), slurp(child.err) + "\n(killed: it did not end in time)"};
      }
      std::this_thread::sleep_for(5ms);
    }
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(child.out), slurp(child.err)};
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

}  // namespace
}  // namespace vd
