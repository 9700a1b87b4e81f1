// Sharing modes and byte-range locks between opens: two handles of one process, and a second
// station that is a real process of its own driven through pipes.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_share.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// Another station: a forked process that carries out one DOS call at a time for the test and
// answers with its result, so the test knows exactly what the other side holds at each step.
class Station {
 public:
  Station() {
    if (pipe(to_) != 0 || pipe(from_) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      ::close(to_[1]);
      ::close(from_[0]);
      serve();
      _exit(0);
    }
    ::close(to_[0]);
    ::close(from_[1]);
  }
  ~Station() {
    if (pid_ > 0) {
      call({'q'});
      ::close(to_[1]);
      ::close(from_[0]);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Each returns the DOS error number the station got (0 for success).
  int open(const std::string& name, Access a, Share s) {
    Command c{'o'};
    c.mode = static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(s));
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    return call(c);
  }
  int lock(uint32_t offset, uint32_t length) { return call({'l', offset, length}); }
  int unlock(uint32_t offset, uint32_t length) { return call({'u', offset, length}); }
  int close() { return call({'c'}); }
  int extended() const { return last_.extended; }

  // The station stops without closing anything, as a machine that is switched off.
  void die() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(to_[1]);
    ::close(from_[0]);
  }

 private:
  struct Command {
    char op;
    uint32_t offset = 0, length = 0;
    uint8_t mode = 0;
    char name[512] = {};
  };
  struct Reply {
    int error = -1, extended = 0;
  };

  int call(const Command& c) {
    if (::write(to_[1], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) return -1;
    last_ = Reply{};
    if (c.op == 'q') return 0;
    Reply r;
    if (::read(from_[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return -1;
    last_ = r;
    return r.error;
  }

  void serve() {
    int handle = -1;
    Command c{};
    while (::read(to_[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c) && c.op != 'q') {
      Reply r;
      switch (c.op) {
        case 'o': r.error = dos_open(c.name, c.mode, handle); break;
        case 'l': r.error = dos_lock(handle, c.offset, c.length); break;
        case 'u': r.error = dos_unlock(handle, c.offset, c.length); break;
        case 'c': r.error = dos_close(handle); break;
      }
      r.extended = r.error ? dos_error_state().extended_error : 0;
      if (::write(from_[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
    }
  }

  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
  Reply last_;
};

class DosShare : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vd-dos-share-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    file_ = (root_ / "CARDS2.DAT").string();
    std::ofstream(file_) << "C3 header";
    dos_error_state().reset();
  }
  void TearDown() override {
    dos_close_all();
    fs::remove_all(root_);
  }
  int open(Access a, Share s, int& h) { return dos_open(file_, a, s, h); }

  fs::path root_;
  std::string file_;
};

constexpr Access kRead = Access::read, kWrite = Access::write, kBoth = Access::read_write;
constexpr Share kDenyNone = Share::deny_none, kDenyRead = Share::deny_read,
                kDenyWrite = Share::deny_write, kDenyAll = Share::deny_all;

// The DOS sharing table, as DOS documents it: a row is the open that is there first (deny-none,
// deny-read, deny-write, deny-all, each with read, write and read/write access), a column the
// open that follows in the same order; 'y' where the second is allowed.
const char* const kDosSharingTable[12] = {
    "yyy---yyy---",  // DN/R
    "yyyyyy------",  // DN/W
    "yyy---------",  // DN/RW
    "-y-----y----",  // DR/R
    "-y--y-------",  // DR/W
    "-y----------",  // DR/RW
    "y-----y-----",  // DW/R
    "y--y--------",  // DW/W
    "y-----------",  // DW/RW
    "------------",  // DA/R
    "------------",  // DA/W
    "------------",  // DA/RW
};

struct Mode {
  Access access;
  Share share;
};
Mode mode_of(int i) {
  constexpr Share shares[] = {kDenyNone, kDenyRead, kDenyWrite, kDenyAll};
  constexpr Access accesses[] = {kRead, kWrite, kBoth};
  return {accesses[i % 3], shares[i / 3]};
}

TEST_F(DosShare, TwoHandlesOfOneProcessFollowTheDosSharingTable) {
  for (int first = 0; first < 12; ++first) {
    for (int second = 0; second < 12; ++second) {
      int a = 0, b = 0;
      ASSERT_EQ(open(mode_of(first).access, mode_of(first).share, a), 0);
      const bool allowed = kDosSharingTable[first][second] == 'y';
      const int error = open(mode_of(second).access, mode_of(second).share, b);
      EXPECT_EQ(error, allowed ? 0 : 5) << "first " << first << " second " << second;
      if (error) {
        EXPECT_EQ(dos_error_state().extended_error, 32);
      } else {
        EXPECT_EQ(dos_close(b), 0);
      }
      ASSERT_EQ(dos_close(a), 0);
    }
  }
}

TEST_F(DosShare, AnotherStationFollowsTheDosSharingTable) {
  Station other;
  for (int first = 0; first < 12; ++first) {
    for (int second = 0; second < 12; ++second) {
      ASSERT_EQ(other.open(file_, mode_of(first).access, mode_of(first).share), 0);
      int b = 0;
      const bool allowed = kDosSharingTable[first][second] == 'y';
      const int error = open(mode_of(second).access, mode_of(second).share, b);
      EXPECT_EQ(error, allowed ? 0 : 5) << "first " << first << " second " << second;
      if (!error) {
        EXPECT_EQ(dos_close(b), 0);
      }
      ASSERT_EQ(other.close(), 0);
    }
  }
}

TEST_F(DosShare, AnExclusiveOpenIsRefusedWhileAnotherStationSharesTheFile) {
  Station other;
  ASSERT_EQ(other.open(file_, kBoth, kDenyNone), 0);
  int h = 0;
  EXPECT_EQ(open(kBoth, kDenyAll, h), 5);
  EXPECT_EQ(dos_error_state().last_error, 5);
  EXPECT_EQ(dos_error_state().extended_error, 32);
  EXPECT_EQ(open(kBoth, kDenyWrite, h), 5);  // the engine's own exclusive OPEN
  ASSERT_EQ(open(kBoth, kDenyNone, h), 0);    // SHARE beside SHARE
  EXPECT_EQ(dos_close(h), 0);
  ASSERT_EQ(other.close(), 0);
  ASSERT_EQ(open(kBoth, kDenyAll, h), 0);  // once the other has closed
}

TEST_F(DosShare, ASharedOpenIsRefusedWhileAnotherStationHasTheFileExclusive) {
  Station other;
  ASSERT_EQ(other.open(file_, kBoth, kDenyAll), 0);
  int h = 0;
  EXPECT_EQ(open(kBoth, kDenyNone, h), 5);
  EXPECT_EQ(open(kRead, kDenyNone, h), 5);
  other.die();  // a station that stops leaves no claim behind
  EXPECT_EQ(open(kBoth, kDenyNone, h), 0);
  Station third;
  EXPECT_EQ(third.open(file_, kBoth, kDenyAll), 5);
  EXPECT_EQ(third.extended(), 32);
  EXPECT_EQ(third.open(file_, kBoth, kDenyNone), 0);
}

TEST_F(DosShare, CreateAndDeleteLeaveAFileAloneThatAnotherStationHasOpen) {
  Station other;
  ASSERT_EQ(other.open(file_, kRead, kDenyNone), 0);
  int h = 0;
  EXPECT_EQ(dos_create(file_, h), 5);
  EXPECT_EQ(dos_error_state().extended_error, 32);
  EXPECT_EQ(fs::file_size(file_), 9u);  // not truncated
  EXPECT_EQ(dos_delete(file_), 5);
  EXPECT_EQ(dos_error_state().extended_error, 32);
  EXPECT_EQ(dos_rename(file_, (root_ / "OTHER.DAT").string()), 5);
  ASSERT_EQ(other.close(), 0);
  EXPECT_EQ(dos_delete(file_), 0);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(DosShare, TheHeaderLockRefusesAnotherStationAtOnceUntilReleased) {
  Station other;
  ASSERT_EQ(other.open(file_, kBoth, kDenyNone), 0);
  int h = 0;
  ASSERT_EQ(open(kBoth, kDenyNone, h), 0);

  ASSERT_EQ(other.lock(0, 1), 0);
  EXPECT_EQ(dos_lock(h, 0, 1), 33);
  EXPECT_EQ(dos_error_state().last_error, 33);
  EXPECT_EQ(dos_error_state().extended_error, 33);
  EXPECT_EQ(dos_lock(h, 1, 4), 0);  // other bytes are free
  EXPECT_EQ(dos_unlock(h, 1, 4), 0);
  ASSERT_EQ(other.unlock(0, 1), 0);
  EXPECT_EQ(dos_lock(h, 0, 1), 0);  // after the unlock
  EXPECT_EQ(other.lock(0, 1), 33);
  EXPECT_EQ(other.extended(), 33);
  EXPECT_EQ(dos_unlock(h, 0, 1), 0);

  ASSERT_EQ(other.lock(0, 1), 0);
  ASSERT_EQ(other.close(), 0);
  EXPECT_EQ(dos_lock(h, 0, 1), 0);  // after the holder closed the file
  EXPECT_EQ(dos_unlock(h, 0, 1), 0);

  ASSERT_EQ(other.open(file_, kBoth, kDenyNone), 0);
  ASSERT_EQ(other.lock(0, 1), 0);
  other.die();
  EXPECT_EQ(dos_lock(h, 0, 1), 0);  // after the holder died
}

TEST_F(DosShare, TwoHandlesOfOneProcessContendForTheLockLikeTwoStations) {
  int a = 0, b = 0, dup = 0;
  ASSERT_EQ(open(kBoth, kDenyNone, a), 0);
  ASSERT_EQ(open(kBoth, kDenyNone, b), 0);
  ASSERT_EQ(dos_lock(a, 0, 1), 0);
  EXPECT_EQ(dos_lock(b, 0, 1), 33);
  EXPECT_EQ(dos_lock(a, 0, 2), 33);    // overlaps what this open holds
  EXPECT_EQ(dos_unlock(b, 0, 1), 33);  // not locked through this open
  EXPECT_EQ(dos_unlock(a, 0, 2), 33);  // not the range as locked
  EXPECT_EQ(dos_lock(a, 0, 0), 1);

  // A duplicate shares the locks: unlocking through it releases the original's (the engine's
  // commit unlocks through a duplicate before closing it).
  ASSERT_EQ(dos_duplicate(a, dup), 0);
  EXPECT_EQ(dos_unlock(dup, 0, 1), 0);
  EXPECT_EQ(dos_close(dup), 0);
  EXPECT_EQ(dos_lock(b, 0, 1), 0);
  EXPECT_EQ(dos_lock(a, 0, 1), 33);
  ASSERT_EQ(dos_close(b), 0);
  EXPECT_EQ(dos_lock(a, 0, 1), 0);  // closing the holder released it
}

// Shared locks: any number of opens hold a range together, an exclusive lock of another open
// waits for every one of them, and a shared one for the exclusive one; dos_lock_test looks
// without taking anything.
TEST_F(DosShare, SharedLocksAreHeldTogetherAndKeepExclusiveOnesOut) {
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(open(kBoth, kDenyNone, a), 0);
  ASSERT_EQ(open(kBoth, kDenyNone, b), 0);
  ASSERT_EQ(open(kRead, kDenyNone, c), 0);
  Station other;
  ASSERT_EQ(other.open(file_, kBoth, kDenyNone), 0);

  bool held = true;
  EXPECT_EQ(dos_lock_test(a, 0, 1, false, held), 0);
  EXPECT_FALSE(held);
  ASSERT_EQ(dos_lock_shared_wait(a, 0, 1, 0), 0);
  EXPECT_EQ(dos_lock_shared_wait(b, 0, 1, 0), 0);
  EXPECT_EQ(dos_lock_shared_wait(c, 0, 1, 0), 0) << "a handle that only reads takes a shared lock";
  EXPECT_EQ(dos_lock_shared_wait(a, 0, 1, 0), 33) << "overlaps what this open holds";
  EXPECT_EQ(other.lock(0, 1), 33);
  EXPECT_EQ(dos_lock_test(b, 0, 1, true, held), 0);
  EXPECT_FALSE(held) << "only shared locks: a shared one would be granted";
  EXPECT_EQ(dos_lock_test(b, 0, 1, false, held), 0);
  EXPECT_TRUE(held) << "an exclusive one would not";
  EXPECT_EQ(dos_unlock(a, 0, 1), 0);
  EXPECT_EQ(dos_unlock(b, 0, 1), 0);
  EXPECT_EQ(other.lock(0, 1), 33) << "c still holds it";
  EXPECT_EQ(dos_unlock(c, 0, 1), 0);
  ASSERT_EQ(other.lock(0, 1), 0) << "given up by all three";

  EXPECT_EQ(dos_lock_test(a, 0, 1, true, held), 0);
  EXPECT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dos_lock_shared_wait(a, 0, 1, 100), 33) << "waits, bounded, for the exclusive one";
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.09);
  ASSERT_EQ(other.unlock(0, 1), 0);
  EXPECT_EQ(dos_lock_shared_wait(a, 0, 1, 100), 0);
  EXPECT_EQ(dos_lock_shared_wait(a, 2, 0, 0), 1);
  EXPECT_EQ(dos_lock_test(a, 0, 0, true, held), 1);
}

// A waiter on the header lock is handed it as soon as the other station gives it up, not after a
// pause of its own; and the wait is bounded when the lock stays taken.
TEST_F(DosShare, AWaitForTheLockEndsWhenItIsGivenUpAndIsBounded) {
  using Clock = std::chrono::steady_clock;
  int h = 0;
  ASSERT_EQ(open(kBoth, kDenyNone, h), 0);
  {
    Station other;
    ASSERT_EQ(other.open(file_, kBoth, kDenyNone), 0);
    ASSERT_EQ(other.lock(0, 1), 0);
    const auto start = Clock::now();
    EXPECT_EQ(dos_lock_wait(h, 0, 1, 100), 33);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 0.09);
    EXPECT_LT(waited, 1.0);
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    int o = -1;
    if (dos_open(file_, 0x42, o) != 0 || dos_lock(o, 0, 1) != 0) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    poll(nullptr, 0, 300);
    dos_unlock(o, 0, 1);
    poll(nullptr, 0, 5000);  // stays, with the file open, while the waiter takes the lock
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto start = Clock::now();
  EXPECT_EQ(dos_lock_wait(h, 0, 1, 4000), 0);
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 0.2);
  EXPECT_LT(waited, 2.0) << "taken when given up, long before the bound";
  EXPECT_EQ(dos_unlock(h, 0, 1), 0);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// Runs f in a child process that has given up root for nobody; returns f's result.
template <typename F>
int as_nobody(F f) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_F(DosShare, RefusalsForPermissionReasonsAreAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  chmod(root_.c_str(), 0755);
  const std::string secret = (root_ / "SECRET.DAT").string(), readable = (root_ / "READ.DAT").string();
  std::ofstream(secret) << "s";
  std::ofstream(readable) << "r";
  chmod(secret.c_str(), 0600);
  chmod(readable.c_str(), 0644);
  const std::string fresh = (root_ / "NEW.DAT").string();

  EXPECT_EQ(as_nobody([&] { int h; return dos_open(secret, Access::read_write, kDenyWrite, h); }), 5);
  EXPECT_EQ(as_nobody([&] { int h; return dos_open(secret, Access::read, kDenyWrite, h); }), 5);
  EXPECT_EQ(as_nobody([&] { int h; return dos_create(secret, h); }), 5);
  EXPECT_EQ(as_nobody([&] { int h; return dos_create(fresh, h); }), 5);
  EXPECT_EQ(as_nobody([&] { return dos_delete(readable); }), 5);
  // The engine's fallback: read/write is refused, read-only works, and still shares correctly.
  EXPECT_EQ(as_nobody([&] { int h; return dos_open(readable, Access::read_write, kDenyWrite, h); }), 5);
  EXPECT_EQ(as_nobody([&] {
              int h, other;
              if (int e = dos_open(readable, Access::read, kDenyWrite, h)) return 100 + e;
              if (dos_lock(h, 0, 1) != 5) return 99;  // no locks on a read-only file
              return dos_open(readable, Access::read, kDenyAll, other);
            }),
            5);
  int h = 0;
  ASSERT_EQ(dos_open(readable, Access::read, kDenyWrite, h), 0);
  EXPECT_EQ(as_nobody([&] { int g; return dos_open(readable, Access::read, kDenyWrite, g); }), 0);
  EXPECT_EQ(as_nobody([&] { int g; return dos_open(readable, Access::read, kDenyRead, g); }), 5);
}

}  // namespace
}  // namespace vd::platform
