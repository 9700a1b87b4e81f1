#include "platform/work_lane.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <chrono>

#include "platform/quiet_thread.h"

namespace vd::platform {

namespace {

// A side that waits asks again for about 200 microseconds before it sleeps (items of a busy lane
// come every few), and now and then lets another thread have its processor: the other side may
// be waiting to run on the very same one.
constexpr auto kSpinTime = std::chrono::microseconds(200);

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

template <class Ready>
bool spin_until(Ready ready) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 16 != 0) {
      pause();
      continue;
    }
    sched_yield();
    if (std::chrono::steady_clock::now() - start > kSpinTime) return ready();
  }
}

}  // namespace

WorkLane::WorkLane(size_t item_size, size_t capacity)
    : item_size_(item_size), capacity_(capacity < 1 ? 1 : capacity) {}

WorkLane::~WorkLane() { stop(); }

// Asked once: the system reads its count of processors from a file each time.
// The runnable threads of the whole machine, from the fourth field of /proc/loadavg
// ("running/total"); -1 when it cannot be read.
int runnable_threads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* p = text;
  for (int field = 0; field < 3 && p; ++field) {
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  return p ? std::atoi(p) : -1;
}

bool WorkLane::worth_it() {
  static const int processors = static_cast<int>(std::thread::hardware_concurrency());
  if (processors < 4) return false;
  static std::atomic<int64_t> asked_at{-1000000};  // long ago: the first call asks
  static std::atomic<bool> worth{true};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  if (now - asked_at.load(std::memory_order_relaxed) >= 100) {
    asked_at.store(now, std::memory_order_relaxed);
    const int runnable = runnable_threads();
    worth.store(runnable < 0 || processors - runnable >= 2, std::memory_order_relaxed);
  }
  return worth.load(std::memory_order_relaxed);
}

bool WorkLane::start(Work work) {
  if (running()) return true;
  if (ring_.empty()) ring_.resize(item_size_ * capacity_);
  work_ = std::move(work);
  stopping_.store(false);
  refused_.store(false);
  return start_quiet_thread(thread_, [this] { run(); });
}

uint8_t* WorkLane::next_item() {
  if (next_ - done_.load(std::memory_order_acquire) >= capacity_) wait_done(next_ - capacity_ + 1);
  return item(next_);
}

// The store and the load on each side are sequentially consistent, so either the lane sees the
// new item before it sleeps or the owner sees it asleep and rings.
void WorkLane::hand_over() {
  handed_.store(++next_, std::memory_order_seq_cst);
  if (lane_asleep_.load(std::memory_order_seq_cst)) {
    bell_.fetch_add(1, std::memory_order_seq_cst);
    bell_.notify_one();
  }
}

void WorkLane::wait_done(uint64_t target) {
  if (spin_until([&] { return done_.load(std::memory_order_acquire) >= target; })) return;
  for (;;) {
    owner_asleep_.store(true, std::memory_order_seq_cst);
    const uint64_t d = done_.load(std::memory_order_seq_cst);
    if (d >= target) break;
    done_.wait(d, std::memory_order_acquire);
  }
  owner_asleep_.store(false, std::memory_order_relaxed);
}

void WorkLane::settle() {
  if (running()) wait_done(next_);
}

void WorkLane::stop() {
  if (!running()) return;
  settle();
  stopping_.store(true, std::memory_order_seq_cst);
  bell_.fetch_add(1, std::memory_order_seq_cst);
  bell_.notify_one();
  thread_.join();
  refused_.store(false);
}

void WorkLane::run() {
  uint64_t taken = done_.load(std::memory_order_acquire);  // a lane started again goes on from there
  for (;;) {
    uint64_t h = handed_.load(std::memory_order_acquire);
    if (h == taken) spin_until([&] { return (h = handed_.load(std::memory_order_acquire)) != taken; });
    if (h == taken) {
      const uint32_t b = bell_.load(std::memory_order_seq_cst);
      lane_asleep_.store(true, std::memory_order_seq_cst);
      h = handed_.load(std::memory_order_seq_cst);
      if (h == taken) {
        if (stopping_.load(std::memory_order_seq_cst)) return;
        bell_.wait(b, std::memory_order_seq_cst);
      }
      lane_asleep_.store(false, std::memory_order_relaxed);
      continue;
    }
    for (; taken < h; ++taken) {
      if (!refused_.load(std::memory_order_relaxed) && !work_(item(taken)))
        refused_.store(true, std::memory_order_release);
      done_.store(taken + 1, std::memory_order_seq_cst);
      if (owner_asleep_.load(std::memory_order_seq_cst)) done_.notify_all();
    }
  }
}

}  // namespace vd::platform
