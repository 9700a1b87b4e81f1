// Work handed from the program's thread to a thread of its own, done in the order handed over.
// Items of a fixed size go round a ring; neither side takes a lock or wakes the other through
// the system while both are busy. Waking a sleeping thread costs tens of microseconds, more than
// an item's work, so a side that waits spins for a while first (a lane is used only where the
// machine has processors to spare, see worth_it), and then sleeps until the other rings.
//
// The work may refuse an item (it met a failure): the items after it are dropped, and
// refused() says so until the lane stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vd::platform {

class WorkLane {
 public:
  using Work = std::function<bool(const uint8_t* item)>;  // false: a failure, take no more

  WorkLane(size_t item_size, size_t capacity);
  ~WorkLane();
  WorkLane(const WorkLane&) = delete;
  WorkLane& operator=(const WorkLane&) = delete;

  // Starts the thread that does the work; false when the system gives no thread.
  bool start(Work work);
  bool running() const { return thread_.joinable(); }
  // Room for the next item, to be filled and then handed over (waits while the ring is full).
  uint8_t* next_item();
  void hand_over();
  // Waits until every item handed over is done or dropped.
  void settle();
  // Whether the first n items handed over are done (or dropped), and whether next_item would
  // find room at once.
  bool is_done(uint64_t n) const { return done_.load(std::memory_order_acquire) >= n; }
  bool has_room() const { return next_ - done_.load(std::memory_order_acquire) < capacity_; }
  // Settles, then ends the thread. refused() is false again afterwards.
  void stop();
  bool refused() const { return refused_.load(std::memory_order_acquire); }

  // A lane spins while it waits, and whoever waits for a lane that gets no processor waits for
  // nothing: worth it only with processors to spare for it, on a machine of four or more whose
  // runnable threads (the system's count, looked at again every tenth of a second) leave at
  // least two processors idle. Whoever starts lanes asks again as it goes, and does the work
  // itself while the answer is no.
  static bool worth_it();

 private:
  void run();
  uint8_t* item(uint64_t n) { return &ring_[(n % capacity_) * item_size_]; }
  // Waits until done_ reaches at least target.
  void wait_done(uint64_t target);

  size_t item_size_;
  size_t capacity_;
  std::vector<uint8_t> ring_;
  Work work_;
  uint64_t next_ = 0;  // items handed over, as the program's thread counts them
  alignas(64) std::atomic<uint64_t> handed_{0};
  alignas(64) std::atomic<uint64_t> done_{0};
  alignas(64) std::atomic<uint32_t> bell_{0};  // rung for a thread asleep on it
  std::atomic<bool> lane_asleep_{false}, owner_asleep_{false}, stopping_{false}, refused_{false};
  std::thread thread_;
};

}  // namespace vd::platform
