#include "platform/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
  const std::string path = existing_file(command.substr(start, end - start));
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
