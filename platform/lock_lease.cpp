#include "platform/lock_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/dos_file.h"

namespace vd::platform {

namespace {

// The lease as the timer's handler sees it. The handler runs on the thread that leased (the
// timer is aimed at it), between any two of its steps: the flags are written with signal fences
// around them, never in a way the handler could see half done.
struct Lease {
  volatile sig_atomic_t active = 0;    // a lease stands
  volatile sig_atomic_t in_use = 0;    // a statement is using the lock
  volatile sig_atomic_t up = 0;        // it is over
  volatile sig_atomic_t given_up = 0;  // the handler has unlocked
  volatile sig_atomic_t uses = 0;      // statements that took it, and as many at the last tick
  volatile sig_atomic_t uses_at_tick = 0;
  int handle = -1;
  int fd = -1;
  uint32_t offset = 0, length = 0;
  int64_t ends_us = 0;  // the latest end
};

Lease lease;

void fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void give_up_lock() {
  flock fl{};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(lease.offset);
  fl.l_len = static_cast<off_t>(lease.length);
  fcntl(lease.fd, F_OFD_SETLK, &fl);
}

int64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // safe in a signal handler
  return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Every idle_us: a lease that no statement took since the last tick, or that has reached its
// latest end, is over.
void on_lease_timer(int) {
  const int saved = errno;
  if (lease.active && !lease.up) {
    const bool idle = lease.uses == lease.uses_at_tick;
    lease.uses_at_tick = lease.uses;
    if (idle || now_us() >= lease.ends_us) lease.up = 1;
  }
  fence();
  if (lease.up && lease.active && !lease.in_use && !lease.given_up) {
    give_up_lock();
    lease.given_up = 1;
  }
  errno = saved;
}

constexpr int kSignalOffset = 3;  // SIGRTMIN + 3; the bounded lock waits use SIGRTMIN + 2

// The timer, aimed at the calling thread; made again in a child process (timers are not
// inherited) and for another thread.
struct LeaseTimer {
  bool made = false;
  pid_t pid = 0;
  pid_t thread = 0;
  timer_t timer{};
};
LeaseTimer lease_timer;

bool timer_for_this_thread() {
  const pid_t pid = getpid();
  const auto thread = static_cast<pid_t>(syscall(SYS_gettid));
  if (lease_timer.made && lease_timer.pid == pid && lease_timer.thread == thread) return true;
  if (lease_timer.made && lease_timer.pid == pid) timer_delete(lease_timer.timer);
  lease_timer.made = false;
  struct sigaction sa {};
  sa.sa_handler = on_lease_timer;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGRTMIN + kSignalOffset, &sa, nullptr) != 0) return false;
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGRTMIN + kSignalOffset;
  ev._sigev_un._tid = thread;
  if (timer_create(CLOCK_MONOTONIC, &ev, &lease_timer.timer) != 0) return false;
  lease_timer.made = true;
  lease_timer.pid = pid;
  lease_timer.thread = thread;
  return true;
}

void disarm() {
  if (!lease_timer.made || lease_timer.pid != getpid()) return;
  const itimerspec off{};
  timer_settime(lease_timer.timer, 0, &off, nullptr);
}

}  // namespace

int64_t lease_clock_us() { return now_us(); }

bool lease_start(int handle, uint32_t offset, uint32_t length, LeaseTimes times) {
  lease_end();
  int fd = -1;
  if (dos_native_descriptor(handle, fd) != 0 || times.idle_us <= 0) return false;
  if (!timer_for_this_thread()) return false;
  lease.handle = handle;
  lease.fd = fd;
  lease.offset = offset;
  lease.length = length;
  lease.in_use = 0;
  lease.up = 0;
  lease.given_up = 0;
  lease.uses = 0;
  lease.uses_at_tick = 0;
  lease.ends_us = now_us() + times.longest_us;
  fence();
  lease.active = 1;
  fence();
  itimerspec every{};
  every.it_value.tv_sec = static_cast<time_t>(times.idle_us / 1'000'000);
  every.it_value.tv_nsec = static_cast<long>(times.idle_us % 1'000'000) * 1000;
  every.it_interval = every.it_value;
  if (timer_settime(lease_timer.timer, 0, &every, nullptr) != 0) {
    lease.active = 0;
    return false;
  }
  return true;
}

bool lease_take(int handle) {
  if (!lease.active || lease.handle != handle) return false;
  lease.in_use = 1;
  lease.uses = lease.uses + 1;
  fence();
  if (lease.up || lease.given_up) {
    lease.in_use = 0;
    return false;
  }
  return true;
}

bool lease_return() {
  fence();
  lease.in_use = 0;
  fence();
  return lease.active && !lease.up;
}

void lease_end() {
  if (!lease.active) return;
  lease.active = 0;
  fence();
  disarm();
  lease.in_use = 0;
  lease.handle = -1;
  lease.fd = -1;
}

int leased_handle() { return lease.active ? lease.handle : -1; }

void lease_forget_descriptor(int fd) {
  if (lease.active && lease.fd == fd) lease_end();
}

}  // namespace vd::platform
