// The work lane: every item done once, in the order handed over, whether the lane is kept busy,
// left to fall asleep between items, or has its owner waiting for room; a refused item drops the
// ones after it until the lane stops; and without a thread to be had, start says so.
#include "platform/work_lane.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace vd::platform {
namespace {

uint32_t number_of(const uint8_t* item) {
  uint32_t n;
  std::memcpy(&n, item, sizeof n);
  return n;
}

void hand(WorkLane& lane, uint32_t n) {
  std::memcpy(lane.next_item(), &n, sizeof n);
  lane.hand_over();
}

// Kept busy (the ring fills and the owner waits for room), with pauses long enough for the lane
// to fall asleep, and with settles in between: what the work saw is the numbers handed, in order.
TEST(WorkLane, DoesEveryItemOnceInOrder) {
  struct Case {
    const char* what;
    size_t capacity;
    int pause_every;  // a pause of a millisecond after this many items (0: none)
    int settle_every;
    bool slow_work;
  };
  const Case cases[] = {
      {"busy, the ring full", 4, 0, 0, true},
      {"asleep between items", 16, 1, 0, false},
      {"settled now and then", 8, 0, 37, false},
      {"all of it", 3, 61, 29, true},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> seen;  // touched by the lane only, read after settle
    WorkLane lane(sizeof(uint32_t), c.capacity);
    ASSERT_TRUE(lane.start([&](const uint8_t* item) {
      if (c.slow_work) std::this_thread::sleep_for(std::chrono::microseconds(20));
      seen.push_back(number_of(item));
      return true;
    }));
    const uint32_t total = c.pause_every == 1 ? 40 : 3000;
    for (uint32_t n = 0; n < total; ++n) {
      hand(lane, n);
      if (c.pause_every && n % c.pause_every == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (c.settle_every && n % c.settle_every == 0) {
        lane.settle();
        ASSERT_EQ(seen.size(), n + 1) << c.what;
      }
    }
    lane.settle();
    std::vector<uint32_t> expected(total);
    for (uint32_t n = 0; n < total; ++n) expected[n] = n;
    EXPECT_EQ(seen, expected) << c.what;
    lane.stop();
    EXPECT_FALSE(lane.running());
  }
}

// The work refuses item 5: items 6 on are dropped, settle still comes back, and after stop the
// lane starts again with nothing refused.
TEST(WorkLane, ARefusedItemDropsTheRestUntilStop) {
  std::vector<uint32_t> seen;
  WorkLane lane(sizeof(uint32_t), 4);
  auto work = [&](const uint8_t* item) {
    seen.push_back(number_of(item));
    return number_of(item) != 5;
  };
  ASSERT_TRUE(lane.start(work));
  for (uint32_t n = 0; n < 20; ++n) hand(lane, n);
  lane.settle();
  EXPECT_TRUE(lane.refused());
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  lane.stop();
  EXPECT_FALSE(lane.refused());
  seen.clear();
  ASSERT_TRUE(lane.start(work));
  hand(lane, 7);
  lane.settle();
  EXPECT_EQ(seen, std::vector<uint32_t>{7});
}

// A user allowed no more processes gets no thread: start says false and the owner does the work.
TEST(WorkLane, WithoutAThreadStartSaysSo) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit none{0, 0};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
    WorkLane lane(sizeof(uint32_t), 4);
    _exit(lane.start([](const uint8_t*) { return true; }) || lane.running() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vd::platform
