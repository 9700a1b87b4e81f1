#include "platform/lock_lease.h"

#include <fcntl.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dos_file.h"
#include "platform/quiet_thread.h"

namespace vd::platform {

namespace {

// The lease's end is decided by a keeper thread of the process, which sleeps between its looks
// (every idle time, and at the latest end) and gives the lock up itself when no statement uses
// it: an OFD lock belongs to the open file description, so any thread of the process can give it
// up. Whatever the leasing thread does meanwhile (a wait in the system, signals blocked, a
// sanitizer holding signal handlers back) changes nothing about when the lock goes.
//
// The statements' side costs no more than two plain stores and loads (it runs for every
// statement of a pass): the leasing thread writes in_use and uses, the keeper writes phase, and
// the keeper, before it looks at in_use, makes every thread of the process pass a full memory
// barrier (membarrier). So either the keeper sees a statement's in_use and leaves the lock to the
// statement, or the statement sees the keeper's phase and does not use the lock. A statement that
// finds the keeper deciding or giving up waits for it to finish (a few microseconds), so that
// nothing the keeper does lands on a lock taken again after the lease.
enum Phase : int {
  kNone = 0,    // no lease
  kStands,      // leased, the lock held
  kDeciding,    // the keeper is ending it: it looks whether a statement uses the lock
  kGivingUp,    // the keeper is giving the lock up
  kGivenUp,     // over, the lock given up
  kLeftInUse,   // over, but a statement was using the lock: the statement gives it up
};

struct Keeper {
  // The statements' side and the keeper's.
  std::atomic<int> phase{kNone};
  std::atomic<int> in_use{0};
  std::atomic<uint32_t> uses{0};  // statements that took the lease

  // What the keeper works on, under mutex; changed by lease_start and lease_end only.
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t generation = 0;  // of the lease; every start and end makes another
  bool active = false;
  int fd = -1;
  uint32_t offset = 0, length = 0;
  int64_t idle_us = 0, ends_us = 0;
};

// The keeper of this process (a child made by fork has none of its parent's threads, and its
// copies of the parent's mutex may be taken: it makes its own; the parent's stays unused).
Keeper* keeper = nullptr;
pid_t keeper_pid = 0;
// The leasing thread's own view, which only it reads and writes.
int leased = -1;  // the handle whose lock is leased

int64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

void compiler_fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

bool membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0) == 0; }

void give_up_lock(int fd, uint32_t offset, uint32_t length) {
  flock fl{};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fcntl(fd, F_OFD_SETLK, &fl);
}

// Under k.mutex: the lease ends now. A statement using the lock keeps it, and gives it up as it
// ends (lease_return); otherwise the keeper gives it up.
void end_lease(Keeper& k) {
  k.phase.store(kDeciding);
  // Every store of the leasing thread before this point is seen below, and every load it makes
  // after it sees kDeciding.
  membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
  if (k.in_use.load()) {
    k.phase.store(kLeftInUse);
  } else {
    k.phase.store(kGivingUp);
    give_up_lock(k.fd, k.offset, k.length);
    k.phase.store(kGivenUp);
  }
  k.phase.notify_all();
}

// Looks at the lease every idle time: a lease no statement took since the last look, or that
// has reached its latest end, is over.
void keep(Keeper& k) {
  std::unique_lock<std::mutex> lock(k.mutex);
  uint64_t seen_generation = 0;
  uint32_t uses_at_look = 0;
  int64_t next_look = 0;
  for (;;) {
    if (!k.active || k.phase.load() != kStands) {
      k.changed.wait(lock);
      continue;
    }
    if (k.generation != seen_generation) {  // a lease that began since the last look
      seen_generation = k.generation;
      uses_at_look = k.uses.load(std::memory_order_relaxed);
      next_look = now_us() + k.idle_us;
    }
    const int64_t look = std::min(next_look, k.ends_us);
    k.changed.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(look - now_us(), 0)));
    if (!k.active || k.generation != seen_generation || k.phase.load() != kStands) continue;
    const int64_t now = now_us();
    if (now < look) continue;  // woken early
    const uint32_t uses = k.uses.load(std::memory_order_relaxed);
    const bool idle = now >= next_look && uses == uses_at_look;
    if (now >= next_look) {
      uses_at_look = uses;
      next_look = now + k.idle_us;
    }
    if (idle || now >= k.ends_us) end_lease(k);
  }
}

// A child made by fork starts without a lease and without a keeper.
void forget_in_child() {
  keeper = nullptr;
  keeper_pid = 0;
  leased = -1;
}

// The keeper of this process, started on first use; nullptr when the system gives no thread or
// no process-wide memory barrier (then nothing is leased, and every statement takes its lock).
Keeper* this_process_keeper() {
  const pid_t pid = getpid();
  if (keeper && keeper_pid == pid) return keeper;
  static const bool forgets_in_child = pthread_atfork(nullptr, nullptr, forget_in_child) == 0;
  keeper = nullptr;
  keeper_pid = pid;
  if (!forgets_in_child) return nullptr;
  const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) ||
      !membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED))
    return nullptr;
  // Never deleted: the keeper runs until the process ends, and a parent's copy in a child made by
  // fork may be in any state.
  auto* k = new Keeper;
  std::thread thread;
  if (!start_quiet_thread(thread, [k] { keep(*k); })) return nullptr;
  pthread_setname_np(thread.native_handle(), "lock lease");
  thread.detach();
  keeper = k;
  return keeper;
}

// The leasing thread waits while the keeper is in the middle of ending the lease; then it is over.
void wait_for_the_keeper(Keeper& k, int phase) {
  while (phase == kDeciding || phase == kGivingUp) {
    k.phase.wait(phase);
    phase = k.phase.load();
  }
}

}  // namespace

int64_t lease_clock_us() { return now_us(); }

bool lease_start(int handle, uint32_t offset, uint32_t length, LeaseTimes times) {
  lease_end();
  int fd = -1;
  if (dos_native_descriptor(handle, fd) != 0 || times.idle_us <= 0) return false;
  Keeper* k = this_process_keeper();
  if (!k) return false;
  {
    const std::lock_guard<std::mutex> lock(k->mutex);
    k->fd = fd;
    k->offset = offset;
    k->length = length;
    k->idle_us = times.idle_us;
    k->ends_us = now_us() + times.longest_us;
    k->in_use.store(0);
    k->uses.store(0);
    k->phase.store(kStands);
    ++k->generation;
    k->active = true;
  }
  k->changed.notify_one();
  leased = handle;
  return true;
}

bool lease_take(int handle) {
  if (leased < 0 || leased != handle) return false;
  Keeper& k = *keeper;
  k.in_use.store(1, std::memory_order_relaxed);
  k.uses.store(k.uses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  compiler_fence();
  const int phase = k.phase.load(std::memory_order_relaxed);
  if (phase == kStands) return true;
  wait_for_the_keeper(k, phase);
  k.in_use.store(0, std::memory_order_relaxed);
  return false;
}

bool lease_return() {
  if (leased < 0) return false;
  Keeper& k = *keeper;
  compiler_fence();
  k.in_use.store(0, std::memory_order_relaxed);
  compiler_fence();
  const int phase = k.phase.load(std::memory_order_relaxed);
  if (phase == kStands) return true;
  wait_for_the_keeper(k, phase);
  return false;
}

// Synchronous: once it returns, the keeper does nothing more to the lock, so the caller may give
// it up and take it again.
void lease_end() {
  if (leased < 0) return;
  leased = -1;
  Keeper& k = *keeper;
  {
    const std::lock_guard<std::mutex> lock(k.mutex);
    k.active = false;
    ++k.generation;
    k.phase.store(kNone);
    k.in_use.store(0);
  }
  k.changed.notify_one();
}

int leased_handle() { return leased; }

void lease_forget_descriptor(int fd) {
  if (leased < 0 || !keeper || keeper_pid != getpid()) return;
  int leased_fd = -1;
  {
    const std::lock_guard<std::mutex> lock(keeper->mutex);
    leased_fd = keeper->fd;
  }
  if (leased_fd == fd) lease_end();
}

}  // namespace vd::platform
