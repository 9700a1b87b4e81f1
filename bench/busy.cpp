/*
 * Forks the requested spinning children in the constructor, then kills and reaps them in the
 * destructor.
 */
#include "bench/busy.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace vd::bench {

BusyProcesses::BusyProcesses(int count) {
  std::fflush(nullptr);
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    // A failed fork ends the loop early, so count() can be lower than the number asked for.
    if (pid < 0) break;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a benchmark that dies takes them along
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    pids_.push_back(pid);
  }
}

BusyProcesses::~BusyProcesses() {
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
  for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace vd::bench
