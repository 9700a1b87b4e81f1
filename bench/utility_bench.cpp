#include "bench/utility_bench.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/bench_process.h"

namespace vd::bench {

namespace {

// valderon-db lies beside this program.
std::string tool_path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "valderon-db").string();
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

ToolRun run_tool(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), tool_path());
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ToolRun r;
  r.seconds = now_seconds() - start;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

bool run_utility_bench(const std::string& set_dir, double rebuild_seconds) {
  std::printf("\nvalderon-db on the loaded set (the program itself, in a child process; peak memory is its "
              "ru_maxrss):\n");
  const ToolRun check = run_tool(set_dir, {"check", "CARDS2"});
  std::printf("  check: %.2f s, peak memory %.1f MiB [goal < 64 MiB: %s]%s\n", check.seconds,
              static_cast<double>(check.peak_kib) / 1024.0, verdict(check.peak_kib < 64 * 1024),
              check.ok ? "" : "   (IT FAILED OR FOUND PROBLEMS)");
  if (rebuild_seconds > 0)
    std::printf("    check / rebuild = %.2f / %.2f s = %.3f [goal <= 2.00: %s]\n", check.seconds, rebuild_seconds,
                check.seconds / rebuild_seconds, verdict(check.seconds <= 2 * rebuild_seconds));
  else
    std::printf("    (the rebuild workload did not run: check / rebuild not judged)\n");
  const std::string out = make_work_dir("utility-export");
  const ToolRun exported = run_tool(set_dir, {"export", out + "/cards.csv"});
  std::printf("  export: %.2f s, peak memory %.1f MiB [goal < 64 MiB: %s], %.1f MiB written%s\n", exported.seconds,
              static_cast<double>(exported.peak_kib) / 1024.0, verdict(exported.peak_kib < 64 * 1024),
              static_cast<double>(dir_size(out)) / (1024.0 * 1024.0), exported.ok ? "" : "   (IT FAILED)");
  make_work_dir("utility-export");  // empties it
  std::fflush(stdout);
  return check.ok && exported.ok;
}

}  // namespace vd::bench
