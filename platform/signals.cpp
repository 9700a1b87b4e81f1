/*
 * Turns signals into flags that ordinary code collects later. The interrupt, resize and
 * termination handlers store an atomic and write a byte to a pipe, so that a poll on its read end
 * returns. dispatch_pending_signals then runs the termination handler outside signal context,
 * where it may allocate or throw.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace vd::platform {

namespace {

std::atomic<bool> break_flag{false};
std::atomic<bool> resized{false};
std::atomic<int> pending_termination{0};
std::atomic<bool> ending{false};  // the termination handler is running the exit routine
std::atomic<EmergencyRestore> emergency{nullptr};
int pipe_fds[2] = {-1, -1};
std::function<void(int)> termination_handler;

void open_pipe() {
  if (pipe_fds[0] >= 0) return;
  // Non-blocking at both ends: a full pipe must not stall a handler, and drain_wake's loop ends
  // when a read finds nothing.
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) pipe_fds[0] = pipe_fds[1] = -1;
}

void poke() {
  if (pipe_fds[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] auto n = write(pipe_fds[1], &b, 1);
  }
}

void on_interrupt(int) {
  break_flag = true;
  poke();
}

void on_resize(int) {
  resized = true;
  poke();
}

void on_terminate(int signo) {
  // exchange gives back the earlier request: a first SIGTERM finds 0 and only pokes, a second
  // finds 15 and exits with 143.
  if (pending_termination.exchange(signo) != 0 || ending) {  // the program cannot get to it: end now
    if (auto r = emergency.load()) r();
    _exit(128 + signo);
  }
  poke();
}

void on_crash(int signo) {
  if (auto r = emergency.load()) r();
  signal(signo, SIG_DFL);
  // The signal is blocked while its handler runs, so this takes effect on return, with the default
  // action.
  raise(signo);
}

void handle(int signo, void (*fn)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
  open_pipe();
  handle(SIGINT, on_interrupt, SA_RESTART);
  handle(SIGWINCH, on_resize, SA_RESTART);
  handle(SIGTERM, on_terminate, SA_RESTART);
  handle(SIGHUP, on_terminate, SA_RESTART);
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) handle(s, on_crash, SA_RESETHAND);
}

void raise_break() {
  break_flag = true;
  poke();
}
bool break_raised() { return break_flag; }
// A plain look first: the engine asks before every record it reads, and the flag is rarely set.
bool take_break() { return break_flag.load(std::memory_order_relaxed) && break_flag.exchange(false); }

int wake_fd() {
  open_pipe();
  return pipe_fds[0];
}

void drain_wake() {
  char buf[64];
  if (pipe_fds[0] >= 0)
    while (read(pipe_fds[0], buf, sizeof buf) > 0) {
    }
}

void wake() {
  open_pipe();
  poke();
}

bool take_resize() { return resized.exchange(false); }

void set_termination_handler(std::function<void(int)> handler) { termination_handler = std::move(handler); }

void set_emergency_restore(EmergencyRestore restore) { emergency = restore; }

void dispatch_pending_signals() {
  const int signo = pending_termination.load();
  if (signo == 0) return;
  if (termination_handler) {
    // Set before the request is cleared, so a signal that lands between the two lines still takes
    // the immediate exit.
    ending = true;
    pending_termination = 0;
    termination_handler(signo);  // expected to end the program (it may throw)
    return;
  }
  if (auto r = emergency.load()) r();
  _exit(128 + signo);
}

}  // namespace vd::platform
