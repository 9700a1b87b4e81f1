/*
 * Blocks every signal around the creation of a thread, because a new thread inherits its creator's
 * mask, then puts the caller's own mask back.
 */
#include "platform/quiet_thread.h"

#include <signal.h>

#include <system_error>

namespace vd::platform {

bool start_quiet_thread(std::thread& thread, std::function<void()> body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace vd::platform
