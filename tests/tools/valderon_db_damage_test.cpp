// valderon-db on damaged sets, leftovers of killed commands and sets being written: every command
// ends in time with a clear word, and what check recommends leads somewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "runtime/core/bytes.h"
#include "runtime/files/key_node.h"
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
    const Child child = start(std::move(args), "b");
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

}  // namespace
}  // namespace vd
