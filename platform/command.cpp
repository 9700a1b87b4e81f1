#include "platform/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace vd::platform {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A word the shell takes as it stands: inside single quotes, a quote written as '\''.
std::string shell_quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The host path of an existing regular file the DOS name stands for; empty when none. The
// lookup leaves no DOS error behind.
std::string existing_file(std::string_view name) {
  const DosErrorState before = dos_error_state();
  std::string path;
  struct stat st {};
  const bool found = dos_resolve(name, NameUse::existing, path) == 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  dos_error_state() = before;
  return found ? path : std::string();
}

// PATH's absolute directories, in their order (an empty or relative entry would mean "here"
// again, which was looked at first).
std::vector<std::string> path_directories() {
  std::vector<std::string> dirs;
  const char* path = std::getenv("PATH");
  const std::string_view all = path ? path : "";
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find(':', start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start && all[start] == '/') dirs.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// A name without a directory that is not a file here is looked for along PATH, as COMMAND.COM
// looked for it, without regard to case (the configuration form stores names in capitals): the
// first executable regular file of that name in PATH's directories. A name the shell finds as it
// is written (a program of exactly that name) is left to the shell; empty then, and when none.
std::string file_along_path(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return {};
  const std::vector<std::string> dirs = path_directories();
  for (const std::string& dir : dirs)
    if (::access((dir + "/" + std::string(name)).c_str(), X_OK) == 0) return {};
  for (const std::string& dir : dirs) {
    const std::string file = existing_file(dir + "/" + std::string(name));
    if (!file.empty() && ::access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

// While the command runs, the terminal's Ctrl-C and Ctrl-\ are for the command only.
class KeyboardSignalsToCommand {
 public:
  KeyboardSignalsToCommand() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~KeyboardSignalsToCommand() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  KeyboardSignalsToCommand(const KeyboardSignalsToCommand&) = delete;
  KeyboardSignalsToCommand& operator=(const KeyboardSignalsToCommand&) = delete;

 private:
  struct sigaction interrupt_ {}, quit_ {};
};

}  // namespace

std::string command_processor_line(std::string_view command) {
  size_t start = 0;
  while (start < command.size() && blank(command[start])) ++start;
  size_t end = start;
  while (end < command.size() && !blank(command[end])) ++end;
  if (end == start) return std::string(command);
  const std::string_view word = command.substr(start, end - start);
  std::string path = existing_file(word);
  if (path.empty()) path = file_along_path(word);
  if (path.empty()) return std::string(command);
  return std::string(command.substr(0, start)) + shell_quoted(path) + std::string(command.substr(end));
}

int run_command_processor(const std::string& line, const char* processor) {
  std::string program = processor && *processor ? processor : "/bin/sh";
  std::string dash_c = "-c", text = line;
  char* argv[] = {program.data(), dash_c.data(), text.data(), nullptr};

  const KeyboardSignalsToCommand keyboard_signals;
  // The command starts with every signal at its default and none blocked, whatever this program
  // does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (e != 0) return kNotStarted;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kNoReturnCode;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kNoReturnCode;
}

}  // namespace vd::platform
