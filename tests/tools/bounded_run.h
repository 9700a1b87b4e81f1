// A valderon-db child with a time bound: one still running when the bound is over is killed, and
// the outcome says so (status -2, "killed" in its standard error) instead of hanging the suite.
// A child ended by a signal of its own (a crash) has status -1.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/tools/valderon_db_fixture.h"

namespace vd::dbtest {

inline Outcome bounded_wait(const ValderonDb::Child& child, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  while (waitpid(child.pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &wstatus, 0);
      return {-2, slurp(child.out), slurp(child.err) + "\n(killed: it did not end in time)"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(child.out), slurp(child.err)};
}

}  // namespace vd::dbtest
