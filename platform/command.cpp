#include "platform/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

namespace {

// Starts the program (along PATH when `search`) with argv and waits for it: the result word, or
// kNotStarted with the errno in `error`.
int spawn_and_wait(const std::string& program, char* const argv[], bool search, int& error) {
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
  const int e = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ)
                       : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (e != 0) {
    error = e;
    return kNotStarted;
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kNoReturnCode;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kNoReturnCode;
}

// What the file a name stands for is, as a program.
ProgramFile look_at(const std::string& name) {
  const DosErrorState before = dos_error_state();
  ProgramFile p;
  std::string path;
  struct stat st {};
  if (dos_resolve(name, NameUse::existing, path) == 0 && ::stat(path.c_str(), &st) == 0) {
    p.path = path;
    if (!S_ISREG(st.st_mode)) p.found = ProgramFile::Found::not_a_file;
    else if (::access(path.c_str(), X_OK) != 0) p.found = ProgramFile::Found::not_executable;
    else p.found = ProgramFile::Found::file;
  }
  dos_error_state() = before;
  return p;
}

}  // namespace

int run_command_processor(const std::string& line, const char* processor) {
  std::string program = processor && *processor ? processor : "/bin/sh";
  std::string dash_c = "-c", text = line;
  char* argv[] = {program.data(), dash_c.data(), text.data(), nullptr};
  int error = 0;
  return spawn_and_wait(program, argv, true, error);
}

ProgramFile find_program(std::string_view name) {
  if (name.empty()) return {};
  const std::string n(name);
  if (n.find_first_of("/\\") != std::string::npos) return look_at(n);
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  ProgramFile best;  // a file of the name that cannot run, when no directory has one that can
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const ProgramFile p = look_at(dir.empty() ? n : dir + "/" + n);
    if (p.found == ProgramFile::Found::file) return p;
    if (best.found == ProgramFile::Found::nothing) best = p;
    start = end + 1;
  }
  return best;
}

int run_program_file(const std::string& path, int& error) {
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  return spawn_and_wait(program, argv, false, error);
}

}  // namespace vd::platform
