// `--busy K`: K processes that do nothing but spin for the whole run, so that the figures of a
// machine whose every processor is busy come from the same command as the quiet ones.
#pragma once

#include <sys/types.h>

#include <vector>

namespace vd::bench {

class BusyProcesses {
 public:
  explicit BusyProcesses(int count);
  ~BusyProcesses();  // the spinners end with it
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;
  int count() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace vd::bench
