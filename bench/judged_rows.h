// The rows a benchmark against SQLite prints: for each workload both sides' wall and CPU time
// (user and system of the whole process), the ratios ours / sqlite, the goals they are held to
// and whether each is met; at the end how many rows met their goals.
#pragma once

#include <optional>
#include <string>

#include "bench/bench_process.h"

namespace vd::bench {

class JudgedRows {
 public:
  // With busy processes beside the run every row is held to 0.9 of SQLite: a time at most
  // 1 / 0.9 of SQLite's, whatever its quiet goal.
  explicit JudgedRows(bool busy) : busy_(busy) {}

  static constexpr double kCpuGoal = 2.0;  // CPU time at most twice SQLite's
  static constexpr double kBusyGoal = 1.0 / 0.9;

  // ours / sqlite of wall time at most goal, and of CPU time at most kCpuGoal. detail is printed
  // on the next line when given; exclusive, the same workload of ours on files opened
  // exclusively, beside it, unjudged.
  void compare(const std::string& name, const Measured& ours, const Measured& lite, double goal,
               const std::string& detail = "", std::optional<Measured> exclusive = std::nullopt);
  // A figure of ours alone, held to a goal (at least goal, or at most).
  void alone(const std::string& name, double value, const std::string& unit, bool at_least, double goal);
  // A side failed: the row is not met.
  void failed(const std::string& name);
  // Rows met and not met.
  void summary() const;
  bool busy() const { return busy_; }

 private:
  void verdict(bool met) { met ? ++met_ : ++missed_; }
  bool busy_;
  int met_ = 0, missed_ = 0;
};

}  // namespace vd::bench
