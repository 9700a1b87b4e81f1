/*
 * Prints a line for each workload and counts whether it met its goals. compare(), alone() and
 * failed() each end in a single call of verdict(), which moves the counters that summary() prints,
 * so summary() belongs after the last row. Output is flushed row by row, so results show while a
 * long run goes on.
 */
#include "bench/judged_rows.h"

#include <algorithm>
#include <cstdio>

namespace vd::bench {

namespace {

const char* verdict_text(bool met) { return met ? "met" : "NOT met"; }
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

void JudgedRows::compare(const std::string& name, const Measured& ours, const Measured& lite, double goal,
                         const std::string& detail, std::optional<Measured> exclusive) {
  const double wall = ratio(ours.wall, lite.wall), cpu = ratio(ours.cpu, lite.cpu);
  // The busy goal can only loosen a row: a goal of 0.50 becomes 1.11, while 1.50 stays. The CPU
  // goal is the same either way.
  const double held = busy_ ? std::max(goal, kBusyGoal) : goal;
  const bool wall_met = wall <= held, cpu_met = cpu <= kCpuGoal;
  std::printf("%s: ours %.4g s (cpu %.4g s) / sqlite %.4g s (cpu %.4g s) = %.3f, cpu %.3f   "
              "[goal <= %.2f: %s; cpu <= %.2f: %s]\n",
              name.c_str(), ours.wall, ours.cpu, lite.wall, lite.cpu, wall, cpu, held, verdict_text(wall_met), kCpuGoal,
              verdict_text(cpu_met));
  if (!detail.empty()) std::printf("    %s\n", detail.c_str());
  if (exclusive)
    std::printf("    ours on files opened exclusively: %.4g s (cpu %.4g s) = %.3f, cpu %.3f (not judged)\n",
                exclusive->wall, exclusive->cpu, ratio(exclusive->wall, lite.wall), ratio(exclusive->cpu, lite.cpu));
  // Both goals make one row: 0.80 in wall time with 2.10 in CPU time counts once, as not met.
  verdict(wall_met && cpu_met);
  std::fflush(stdout);
}

void JudgedRows::alone(const std::string& name, double value, const std::string& unit, bool at_least, double goal) {
  // A value equal to the goal meets it in both directions.
  const bool met = at_least ? value >= goal : value <= goal;
  std::printf("%s: %.4g%s%s   [goal %s %.2f: %s]\n", name.c_str(), value, unit.empty() ? "" : " ", unit.c_str(),
              at_least ? ">=" : "<=", goal, verdict_text(met));
  verdict(met);
  std::fflush(stdout);
}

void JudgedRows::failed(const std::string& name) {
  std::printf("%s: A SIDE FAILED   [NOT met]\n", name.c_str());
  verdict(false);
  std::fflush(stdout);
}

void JudgedRows::summary() const {
  std::printf("rows: %d met, %d not met\n", met_, missed_);
}

}  // namespace vd::bench
