// Running a command of the system (groff, cpack, dpkg-deb, the installed programs) from a test:
// its standard input is /dev/null, its output and errors are kept apart, and `timeout` ends
// it when it takes too long.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vd::test {

struct CommandResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it; -1 when it did not start
  std::string out, err;
};

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs argv in the directory `dir` (the current one when empty), at most `seconds` long.
// `environment` entries ("NAME=value") are added to this process's environment.
inline CommandResult run_command(std::vector<std::string> argv, const std::string& dir = {}, int seconds = 120,
                                 const std::vector<std::string>& environment = {}) {
  CommandResult result;
  char templ[] = "/tmp/vd_cmd_XXXXXX";
  if (!mkdtemp(templ)) return result;
  const std::string scratch = templ, out = scratch + "/out", err = scratch + "/err";
  argv.insert(argv.begin(), {"timeout", "-k", "5", std::to_string(seconds)});
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done == pid) result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_whole(out);
    result.err = read_whole(err);
  }
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  ::rmdir(scratch.c_str());
  return result;
}

// A temporary directory, removed with everything in it at the end of its scope.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char templ[] = "/tmp/vd_pkg_XXXXXX";
    if (mkdtemp(templ)) path_ = templ;
  }
  ~TemporaryDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vd::test
