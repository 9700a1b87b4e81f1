#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/staged_append.h"

extern char** environ;

namespace vd::platform {

namespace {

// The open job: the sink's descriptor and, for a command, its process; for a file, the job staged
// so that it is appended whole or not at all.
struct PrinterState {
  int fd = -1;
  pid_t pid = -1;
  StagedAppend file;
  std::string command;  // the command's line, for a command sink
  DosError failed;      // the failure of a write in this job
  PrinterCommandEnd ended;  // how the command of the job ended last ended
};

PrinterState& state() {
  static PrinterState s;
  return s;
}

int write_fault() { return dos_fail(DosError{dos_err::kAccessDenied, kWriteFault}); }

int open_file(const std::string& path, PrinterState& s) {
  if (int e = s.file.open(path)) return e;
  s.fd = s.file.fd();
  return 0;
}

// Starts /bin/sh -c command reading the write end's bytes on its standard input.
int start_command(const std::string& command, PrinterState& s) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return dos_fail_errno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The command gets the default SIGPIPE behaviour whatever this program does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  pid_t pid = -1;
  const int e = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (e != 0) {
    ::close(fds[1]);
    return dos_fail_errno(e);
  }
  s.fd = fds[1];
  s.pid = pid;
  s.command = command;
  return 0;
}

// The first word of a line that is one plain command; empty for anything the shell would read
// more into.
std::string plain_command_name(const std::string& line) {
  if (line.find_first_of("|&;<>()$`\\\"'*?[]#~=\n") != std::string::npos) return {};
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  return line.substr(start, line.find_first_of(" \t", start) - start);
}

// How the command ended, by its wait status; `stopped_reading` when its input refused bytes.
PrinterCommandEnd command_end(int status, bool stopped_reading, const std::string& line) {
  using Kind = PrinterCommandEnd::Kind;
  PrinterCommandEnd e;
  e.name = plain_command_name(line);
  if (WIFSIGNALED(status)) {
    e.kind = Kind::signal;
    e.number = WTERMSIG(status);
  } else if (!WIFEXITED(status)) {
    e.kind = Kind::status;
    e.number = -1;
  } else if (WEXITSTATUS(status) == 127) {
    e.kind = Kind::not_found;
  } else if (WEXITSTATUS(status) == 126) {
    e.kind = Kind::cannot_run;
  } else if (WEXITSTATUS(status) != 0) {
    e.kind = Kind::status;
    e.number = WEXITSTATUS(status);
  } else if (stopped_reading) {
    e.kind = Kind::stopped_reading;
  }
  return e;
}

int open_job(PrinterState& s) {
  const PrinterSink sink = printer_sink();
  s.failed = {};
  s.command.clear();
  return sink.kind == PrinterSink::Kind::Command ? start_command(sink.target, s) : open_file(sink.target, s);
}

// One write(2) with SIGPIPE held back: a command that has stopped reading gives EPIPE (or a short
// count, when it stopped during the write; the kernel raises SIGPIPE then too), and the signal
// the write raised is taken off again unless one was already pending.
ssize_t write_without_sigpipe(int fd, const void* bytes, size_t count, int& error) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, bytes, count);
  error = n < 0 ? errno : 0;
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return n;
}

}  // namespace

PrinterSink printer_sink(const char* value) {
  if (value == nullptr || *value == '\0') return {PrinterSink::Kind::File, kSpoolFile};
  if (*value == '|') return {PrinterSink::Kind::Command, value + 1};
  return {PrinterSink::Kind::File, value};
}

PrinterSink printer_sink() { return printer_sink(std::getenv(kPrinterVariable)); }

int printer_write(const void* bytes, size_t count, size_t& done) {
  done = 0;
  PrinterState& s = state();
  if (s.fd < 0)
    if (int e = open_job(s)) return e;
  if (s.failed.error) return dos_fail(s.failed);
  const char* p = static_cast<const char*>(bytes);
  while (done < count) {
    int error = 0;
    const ssize_t n = write_without_sigpipe(s.fd, p + done, count - done, error);
    if (n < 0 && error == EINTR) continue;
    if (n <= 0) {
      const int e = (error == EPIPE || n == 0) ? write_fault() : dos_fail_errno(error);
      s.failed = {e, dos_error_state().extended_error};
      return e;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int printer_end_job() {
  PrinterState& s = state();
  if (s.fd < 0) return 0;
  int result = 0;
  if (s.pid < 0) result = s.file.finish(s.failed.error == 0);
  else ::close(s.fd);
  s.fd = -1;
  s.ended = {};
  if (s.pid > 0) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    s.pid = -1;
    if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) result = write_fault();
    if (r > 0) s.ended = command_end(status, s.failed.error != 0, s.command);
  }
  if (result == 0 && s.failed.error) result = dos_fail(s.failed);
  s.failed = {};
  return result;
}

bool printer_job_open() { return state().fd >= 0; }

const PrinterCommandEnd& printer_command_end() { return state().ended; }

void printer_reset() {
  PrinterState& s = state();
  if (s.pid > 0 && s.fd >= 0) ::close(s.fd);
  s.file.abandon();
  if (s.pid > 0) {
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  s.fd = -1;
  s.pid = -1;
  s.command.clear();
  s.failed = {};
  s.ended = {};
}

}  // namespace vd::platform
