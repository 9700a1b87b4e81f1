// The lease of a lock: given up by itself, from its timer, when no statement took it for its idle
// time or at its latest end, while the program is busy elsewhere; never while a statement uses
// it; and never once its handle is closed (the descriptor may serve another file by then).
#include "platform/lock_lease.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_file.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

class LockLease : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-lease-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    file_ = root_ + "/CARDS2.DAT";
    std::ofstream(file_) << "C3 header";
    ASSERT_EQ(dos_open(file_, 0x42, holder_), 0);
    ASSERT_EQ(dos_open(file_, 0x42, other_), 0);  // contends like another station
  }
  void TearDown() override {
    lease_end();
    dos_close_all();
    fs::remove_all(root_);
  }
  // A wait of the program that is none of the lease's business, longer than the times below.
  static void busy_elsewhere(int ms) {
    const int64_t until = lease_clock_us() + int64_t{ms} * 1000;
    while (lease_clock_us() < until) poll(nullptr, 0, 5);
  }
  bool other_can_write() {
    if (dos_lock(other_, 0, 1) != 0) return false;
    dos_unlock(other_, 0, 1);
    return true;
  }

  std::string root_, file_;
  int holder_ = -1, other_ = -1;
  static constexpr LeaseTimes kTimes{20'000, 200'000};  // idle 20 ms, 200 ms at the longest
};

TEST_F(LockLease, EndsWhenNoStatementTakesItForItsIdleTime) {
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kTimes));
  EXPECT_FALSE(other_can_write());
  busy_elsewhere(100);
  EXPECT_TRUE(other_can_write()) << "the timer gave the lock up";
  EXPECT_FALSE(lease_take(holder_));
  EXPECT_EQ(dos_unlock(holder_, 0, 1), 0) << "the layer's own record of the lock is the caller's";
  lease_end();
  EXPECT_EQ(leased_handle(), -1);
}

TEST_F(LockLease, StatementsThatComeKeepItUntilItsLatestEnd) {
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kTimes));
  const int64_t started = lease_clock_us();
  int statements = 0;
  // A statement every 5 ms: never idle for 20 ms.
  while (lease_take(holder_)) {
    ++statements;
    EXPECT_FALSE(other_can_write()) << "statement " << statements;
    if (!lease_return()) break;
    busy_elsewhere(5);
  }
  const double lasted = static_cast<double>(lease_clock_us() - started) / 1e6;
  EXPECT_GE(lasted, 0.19);
  EXPECT_LT(lasted, 2.0);
  EXPECT_GT(statements, 10);
  dos_unlock(holder_, 0, 1);
  lease_end();
  EXPECT_TRUE(other_can_write());
}

TEST_F(LockLease, AStatementUsingItKeepsItAndIsToldToGiveItUp) {
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kTimes));
  ASSERT_TRUE(lease_take(holder_));
  busy_elsewhere(100);  // the statement itself takes long
  EXPECT_FALSE(other_can_write()) << "not given up under a statement";
  EXPECT_FALSE(lease_return()) << "it is over";
  EXPECT_EQ(dos_unlock(holder_, 0, 1), 0);
  lease_end();
  EXPECT_TRUE(other_can_write());
}

// However the program waits meanwhile: with every signal held back (a sanitizer holds a
// signal's handler back until the program calls into the system library in certain ways; a
// library may block signals around its own work), the lock is given up in its time.
TEST_F(LockLease, EndsInItsTimeWhileTheProgramHoldsSignalsBack) {
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kTimes));
  sigset_t all, before;
  sigfillset(&all);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &all, &before), 0);
  const int64_t started = lease_clock_us();
  bool given_up = false;
  while (!given_up && lease_clock_us() < started + 2'000'000) {
    poll(nullptr, 0, 5);
    given_up = other_can_write();
  }
  const double waited = static_cast<double>(lease_clock_us() - started) / 1e6;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_TRUE(given_up) << "the lock outlived its lease by " << waited << " s";
  EXPECT_LT(waited, 1.0);
  EXPECT_FALSE(lease_take(holder_));
  dos_unlock(holder_, 0, 1);
  lease_end();
}

// Statements one after the other on a lease whose idle time is shorter than the gap between some
// of them, the lock taken and leased again each time the lease is over: whenever a statement has
// the lease, nobody else can take the lock (an end of the lease never lands under a statement,
// nor on the lock taken again after it).
TEST_F(LockLease, NeverEndsUnderAStatementNorOnTheLockTakenAgain) {
  constexpr LeaseTimes kShort{200, 5'000};  // idle 0.2 ms, 5 ms at the longest
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kShort));
  int statements = 0, leases = 1;
  const int64_t until = lease_clock_us() + 1'500'000;
  while (lease_clock_us() < until) {
    if (lease_take(holder_)) {
      ++statements;
      ASSERT_FALSE(other_can_write()) << "statement " << statements << " of lease " << leases;
      if (statements % 2 == 0) {  // a statement that takes a while
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
        ASSERT_FALSE(other_can_write()) << "statement " << statements << " of lease " << leases;
      }
      if (lease_return()) {
        if (statements % 3 == 0) {  // now and then longer than the idle time
          const timespec pause{0, 300'000};
          nanosleep(&pause, nullptr);
        }
        continue;
      }
    }
    dos_unlock(holder_, 0, 1);
    lease_end();
    ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
    ASSERT_TRUE(lease_start(holder_, 0, 1, kShort));
    ++leases;
  }
  EXPECT_GT(leases, 20);
  EXPECT_GT(statements, 1000);
  dos_unlock(holder_, 0, 1);
  lease_end();
}

TEST_F(LockLease, ClosingTheHandleEndsItBeforeItsDescriptorServesAnotherLock) {
  ASSERT_EQ(dos_lock_shared_wait(holder_, 0, 1, 0), 0);
  ASSERT_TRUE(lease_start(holder_, 0, 1, kTimes));
  ASSERT_EQ(dos_close(holder_), 0);
  EXPECT_EQ(leased_handle(), -1);
  int again = -1;
  ASSERT_EQ(dos_open(file_, 0x42, again), 0);
  ASSERT_EQ(dos_lock(again, 0, 1), 0);
  busy_elsewhere(100);
  EXPECT_FALSE(other_can_write()) << "the new lock is not the lease's to give up";
  EXPECT_EQ(dos_unlock(again, 0, 1), 0);
}

}  // namespace
}  // namespace vd::platform
