/*
 * Forks, enters the directory, silences both outputs and executes the tool by its absolute path,
 * while the parent waits with wait4, which gives the exit status and the resource use of that one
 * child.
 */
#include "bench/utility_bench.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace vd::bench {

namespace {

// valderon-db lies beside this program.
std::string tool_path() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "valderon-db").string();
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

}  // namespace

ToolRun run_tool(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), tool_path());
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit, so output the parent has buffered is not flushed a second time;
    // 127 makes the run count as failed.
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
  r.took.wall = now_seconds() - start;
  r.took.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_kib = usage.ru_maxrss;
  return r;
}

}  // namespace vd::bench
