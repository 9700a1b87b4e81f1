// The program binary on a pseudo-terminal of its own, with the test as the terminal emulator:
// the bytes the program writes are read (and kept as a screen image), keys are sent as a
// terminal sends them, the size can change, and the exit code is waited for. Every wait reads
// until its condition holds, the program has ended (what it wrote last is read first), or the
// patience has run out, so no wait outlasts the program by more than a moment.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen_image.h"

namespace vd::testing {

// How the graphics module's pictures begin on the terminal (the cursor hidden, from the top left).
inline constexpr std::string_view kLogoDrawn = "\x1b[?25l\x1b[0m\x1b[1;1H";

struct PtyOptions {
  std::vector<std::string> arguments;    // after the program name
  int rows = 25, columns = 80;
  std::function<void()> in_child;         // runs in the child just before the program starts
  std::function<int()> body = nullptr;    // runs in the child instead of the binary; the exit code
};

class PtyProgram {
 public:
  static constexpr auto kPatience = std::chrono::seconds(10);  // only a hung program takes this long

  // The binary (or the options' body) in `dir`, on a new terminal of the options' size.
  PtyProgram(const std::filesystem::path& dir, const char* binary, PtyOptions options = {}) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      unsetenv("NO_COLOR");
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (options.in_child) options.in_child();
      if (options.body) _exit(options.body());
      std::vector<char*> argv{const_cast<char*>("valderon")};
      for (std::string& a : options.arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary, argv.data());
      _exit(121);
    }
    // The terminal's side stays open here too, so its modes can be read after the program ended.
    if (pid_ > 0) slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PtyProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Types the bytes; false when the terminal did not take them all.
  bool send(const std::string& bytes) {
    sent_at_ = output_.size();
    read_at_send_ = bytes_read();
    sent_ = 0;
    while (sent_ < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + sent_, bytes.size() - sent_);
      if (n <= 0) return false;
      sent_ += static_cast<size_t>(n);
    }
    return true;
  }
  void resize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);  // the program's process group gets SIGWINCH
  }

  // Reads until done() holds (true), or the program ended or patience ran out with it false.
  bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (done()) return true;
      if (exited_ || std::chrono::steady_clock::now() > deadline) return false;
      if (!read_some(50)) poll_exit();
    }
  }
  // Reads until `text` has been written after what an earlier read_until found (true), or the
  // program ended or patience ran out (false).
  bool read_until(const std::string& text) {
    return wait_for([&] {
      const size_t at = output_.find(text, mark_);
      if (at == std::string::npos) return false;
      mark_ = at + text.size();
      return true;
    });
  }
  // Reads until the screen shows `text` (true), or the program ended or patience ran out.
  bool read_until_shown(const std::string& text) {
    return wait_for([&] { return screen_.shows(text); });
  }
  // Reads until the screen no longer shows `text` (true), or the program ended or patience ran out.
  bool read_until_gone(const std::string& text) {
    return wait_for([&] { return !screen_.shows(text); });
  }
  // Reads until what the program wrote since the last send() shows `text` on a screen of its
  // own: drawn anew after the keys, not a screen that showed it already.
  bool read_until_drawn(const std::string& text) {
    return wait_for([&] {
      ScreenImage since;
      since.feed(std::string_view(output_).substr(sent_at_));
      return since.shows(text);
    });
  }
  // Reads until the program waits for input with nothing left to do: it has read every byte
  // sent (its count of bytes read has grown by them since they were sent), its main thread sleeps
  // in a wait for input, and all it wrote has been read. After keys that must do nothing and have
  // no key to follow them with a visible effect, this is the barrier: what the keys did is on the
  // screen now. False when the program ended or patience ran out.
  bool settle() {
    return wait_for([&] {
      while (read_some(0)) {
      }
      if (bytes_read() < read_at_send_ + static_cast<long long>(sent_)) return false;
      int unread = 0;
      if (ioctl(slave_, TIOCINQ, &unread) != 0 || unread > 0 || !asleep_in_a_wait()) return false;
      return !read_some(0);
    });
  }
  // Past the logo at start (in every kind of picture, pixels or symbols): it is drawn once, then
  // again with its prompt after two seconds or a first key, and a key during the prompt goes on.
  // A program found already at its prompt gets one key, else two. False when the logo did not come.
  bool pass_logo() {
    if (!read_until(std::string(kLogoDrawn))) return false;
    while (read_some(20)) {
    }
    if (logo_paints() < 2) {
      send(" ");
      if (!read_until(std::string(kLogoDrawn))) return false;
    }
    send(" ");
    return true;
  }
  // How often the graphics module has drawn so far.
  size_t logo_paints() const {
    size_t n = 0;
    for (size_t at = output_.find(kLogoDrawn); at != std::string::npos; at = output_.find(kLogoDrawn, at + 1)) ++n;
    return n;
  }

  // Reads for a while (the program is given time to act on what it was sent).
  void read_for(std::chrono::milliseconds how_long) {
    const auto until = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < until && !exited_)
      if (!read_some(20)) poll_exit();
  }

  // The exit code; -1 for a program that did not end in time, -2 for one a signal killed.
  int wait_exit() {
    if (!wait_for([] { return false; }) && !exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
  }
  bool running() {
    poll_exit();
    return !exited_;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  const ScreenImage& screen() const { return screen_; }
  // The terminal's modes now (as the program set them, or as it left them).
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    screen_.feed({buf, static_cast<size_t>(n)});
    return true;
  }
  // How many bytes the program has read so far, from its terminal and its files.
  long long bytes_read() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    long long n = 0;
    while (in >> name >> n)
      if (name == "rchar:") return n;
    return -1;
  }
  // Whether the program's main thread sleeps in a system call that waits for input.
  bool asleep_in_a_wait() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;  // "running", or not readable
    for (long wait : {
#ifdef SYS_poll
           long{SYS_poll},
#endif
#ifdef SYS_select
           long{SYS_select},
#endif
#ifdef SYS_epoll_wait
           long{SYS_epoll_wait},
#endif
           long{SYS_ppoll}, long{SYS_pselect6}, long{SYS_epoll_pwait}})
      if (number == wait) return true;
    return false;
  }
  void poll_exit() {
    if (exited_) return;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      while (read_some(0)) {
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
  size_t mark_ = 0;
  size_t sent_at_ = 0;  // how much had been read when keys were last sent
  long long read_at_send_ = 0;  // what the program had read by then
  size_t sent_ = 0;             // and how many bytes were sent
  ScreenImage screen_;
};

}  // namespace vd::testing
