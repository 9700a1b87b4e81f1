#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/signals.h"

namespace vd::platform {

namespace {

constexpr const char kResizeRequest[] = "\x1b[8;25;80t";

// What the emergency restore needs, kept where a signal handler can reach it: the tty modes and
// the bytes that leave program mode, refreshed whenever they change.
int emergency_in = -1, emergency_out = -1;
termios emergency_termios{};
char emergency_bytes[256];
size_t emergency_length = 0;
volatile sig_atomic_t emergency_armed = 0;

void emergency_restore() {
  if (!emergency_armed) return;
  // Cleared first, so that a crash during the write, or the exit routine after a signal, does not
  // restore a second time.
  emergency_armed = 0;
  [[maybe_unused]] auto n = write(emergency_out, emergency_bytes, emergency_length);
  tcsetattr(emergency_in, TCSAFLUSH, &emergency_termios);
}

void restore_at_exit() { emergency_restore(); }

// Arms the emergency restore with these bytes (disarmed while they are copied).
void arm_emergency(const std::string& leave) {
  emergency_armed = 0;
  emergency_length = std::min(leave.size(), sizeof emergency_bytes);
  std::memcpy(emergency_bytes, leave.data(), emergency_length);
  emergency_armed = 1;
}

using Clock = std::chrono::steady_clock;

}  // namespace

Terminal::Terminal(int in_fd, int out_fd)
    : in_(in_fd), out_(out_fd), decoder_(std::getenv("TERM")), renderer_(colour_mode_from_environment()) {}

Terminal::~Terminal() { restore(); }

std::string Terminal::start_sequence() { return ProgramModes::enter_sequence() + mouse_reports_on(mouse_wanted()); }
std::string Terminal::restore_sequence() { return mouse_reports_off(mouse_wanted()) + ProgramModes{}.leave_sequence(); }
std::string Terminal::lend_sequence() { return mouse_reports_off(mouse_wanted()) + ProgramModes{}.leave_sequence(false); }
std::string Terminal::take_back_sequence() { return ProgramModes::enter_sequence(false) + mouse_reports_on(mouse_wanted()); }

bool Terminal::start() {
  if (started_) return true;
  if (!isatty(in_) || tcgetattr(in_, &saved_) != 0) return false;
  emergency_in = in_;
  emergency_out = out_;
  emergency_termios = saved_;
  static bool registered = false;
  // Once per process is enough, since the exit routine works on the file's emergency state and not
  // on one Terminal.
  if (!registered) {
    std::atexit(restore_at_exit);
    registered = true;
  }
  set_emergency_restore(emergency_restore);
  install_signal_handlers();

  // enter_program_mode does nothing while this is false, so it is set first and taken back when
  // raw mode is refused.
  started_ = true;
  if (!enter_program_mode()) {
    started_ = false;
    return false;
  }
  // xterm shows 24-bit colour but takes COLORTERM away from its programs: a terminal left at 16
  // colours is asked, and its answer (whenever it comes, if ever) switches to the exact colours.
  if (renderer_.mode() == ColourMode::Sixteen) write_all(kDirectColourQuestion);
  read_size();
  if (renderer_.too_small()) write_all(kResizeRequest);
  renderer_.invalidate();
  return true;
}

void Terminal::restore() {
  if (!started_) return;
  if (lent_) write_all(ProgramModes::kMainScreen);
  lent_ = false;
  leave_program_mode();
  started_ = false;
}

std::string Terminal::leave_sequence(bool switch_screen) const {
  return mouse_reports_off(mouse_) + modes_.leave_sequence(switch_screen);
}

bool Terminal::enter_program_mode() { return enter_program_mode(true); }
void Terminal::leave_program_mode() { leave_program_mode(true); }

void Terminal::resume() {
  if (!enter_program_mode()) return;
  renderer_.invalidate();
  flush();
}

void Terminal::lend() {
  if (!in_program_mode_) return;
  flush();
  leave_program_mode(false);
  lent_ = true;
  // The command writes from where the console's cursor is; a program that ends meanwhile still
  // gives the main screen back.
  write_all("\x1b[" + std::to_string(cursor_row() + 1) + ";" + std::to_string(cursor_column() + 1) + "H");
  arm_emergency(ProgramModes::kMainScreen);
}

void Terminal::take_back() {
  if (!lent_) return;
  if (!enter_program_mode(false)) return;
  lent_ = false;
  renderer_.invalidate();
  flush();
}

bool Terminal::enter_program_mode(bool switch_screen) {
  if (!started_ || in_program_mode_) return started_;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) return false;
  in_program_mode_ = true;
  arm_emergency(leave_sequence());
  write_all(ProgramModes::enter_sequence(switch_screen) + mouse_reports_on(mouse_));
  return true;
}

void Terminal::leave_program_mode(bool switch_screen) {
  if (!in_program_mode_) return;
  in_program_mode_ = false;
  emergency_armed = 0;
  write_all(leave_sequence(switch_screen));
  tcsetattr(in_, TCSAFLUSH, &saved_);
}

// A tty may take only part of the bytes, hence the loop. After an interruption or a full output it
// waits up to 100 ms for room and tries again; another error drops the rest.
void Terminal::write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(out_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{out_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the terminal is gone
    }
  }
}

void Terminal::read_size() {
  picture_shown_ = false;  // at another size a picture is drawn anew
  winsize ws{};
  // When the tty gives no size, or a zero one, the renderer keeps the size it had.
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) renderer_.set_size(ws.ws_row, ws.ws_col);
}

void Terminal::flush() {
  if (!started_) return;
  if (painter_ && !renderer_.too_small()) {
    // The painter is asked for the whole picture on the first flush after show_graphics, after
    // read_size, and after the notice has covered it.
    const std::string picture = painter_(!picture_shown_);
    picture_shown_ = true;
    if (!picture.empty()) write_all(picture);
    return;
  }
  if (painter_ && picture_shown_) renderer_.invalidate();  // the notice goes over the picture
  picture_shown_ = false;
  const std::string bytes = renderer_.render(*this, blanked_);
  if (!bytes.empty()) write_all(bytes);
}

void Terminal::bell() {
  if (started_) write_all("\a");
}

void Terminal::sleep_ms(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // A signal can cut the poll short, so the time left is worked out again from a fixed deadline
    // each round.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    poll(nullptr, 0, static_cast<int>(left));
  }
}

uint32_t Terminal::ticks() { return ticks_since_midnight(); }

// The coarse clock: read without entering the kernel, good to a few milliseconds.
uint64_t Terminal::work_clock_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1'000'000;
}

void Terminal::show_graphics(std::function<std::string(bool anew)> painter) {
  painter_ = std::move(painter);
  picture_shown_ = false;
}

void Terminal::end_graphics(std::string_view farewell) {
  // Cleared first, so that the flush at the end draws cells and not the picture.
  painter_ = nullptr;
  if (!started_) return;
  write_all(std::string(farewell));
  // A fresh renderer knows nothing of the screen: the next flush draws every cell, the colours
  // and the cursor's state and shape.
  renderer_ = TerminalRenderer(renderer_.mode());
  read_size();
  flush();
}

std::pair<int, int> Terminal::cell_pixels() const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || !ws.ws_col || !ws.ws_row || !ws.ws_xpixel || !ws.ws_ypixel) return {0, 0};
  // Integer division: 805 pixels over 80 columns give a cell 10 wide, and the remainder is
  // dropped.
  return {ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
}

// Reads the tty itself, past fetch_input, until the device attributes arrive or the time is up.
// Because keys can come in between the answers, everything is collected first and sorted
// afterwards.
std::string Terminal::ask(std::string_view query, int timeout_ms) {
  if (!started_) return {};
  write_all(std::string(query));
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  // The answers end with the device attributes: ESC [ ? ... c.
  const auto answered = [&] {
    const size_t da = got.find("\x1b[?");
    return da != std::string::npos && got.find('c', da) != std::string::npos;
  };
  while (!answered()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{in_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop's own test of the deadline.
    if (poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) continue;
    char buf[256];
    const ssize_t n = read(in_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  // Take the answers out; what is left was typed, and goes to the keys.
  std::string answers, typed;
  // Given "a", ESC [ ? 6 2 c, "b", the sequence goes to answers and "ab" to typed. A sequence that
  // is cut short or ends otherwise, such as a mode report, goes to typed byte by byte, so the
  // decoder still sees it whole.
  for (size_t i = 0; i < got.size();) {
    size_t end = std::string::npos;
    if (got.compare(i, 3, "\x1b_G") == 0) {
      end = got.find("\x1b\\", i);
      if (end != std::string::npos) end += 2;
    } else if (got.compare(i, 3, "\x1b[?") == 0) {
      end = got.find_first_not_of("0123456789;", i + 3);
      end = end != std::string::npos && got[end] == 'c' ? end + 1 : std::string::npos;
    }
    if (end == std::string::npos) {
      typed += got[i++];
    } else {
      answers.append(got, i, end - i);
      i = end;
    }
  }
  if (!typed.empty()) {
    decoder_.push(typed);
    // Not forced: a key sequence cut off at the end stays in the decoder until fetch_input brings
    // the rest.
    take_decoded(false, nullptr);
  }
  return answers;
}

void Terminal::take_decoded(bool force, bool* incomplete) {
  KeyDecoder::Result r = decoder_.take(force);
  if (!r.mode_reports.empty()) {
    for (const ModeReport& m : r.mode_reports) modes_.note_report(m.mode, m.value);
    // The reports change what leave_sequence returns, so the emergency copy is made again. Outside
    // program mode there is nothing to undo, and it stays disarmed.
    if (in_program_mode_) arm_emergency(leave_sequence());
  }
  if (r.direct_colour && renderer_.mode() == ColourMode::Sixteen) {
    renderer_.set_mode(ColourMode::TrueColour);
    flush();
  }
  // Keys typed while the too-small notice shows would act on a screen nobody sees.
  if (!renderer_.too_small()) {
    for (const KeyEvent& k : r.keys) queue_.push_back(k);
    for (const MouseEvent& m : r.mouse) mouse_queue_.push_back(m);
  }
  // Outside the test above on purpose of order: Ctrl-C raises the break even while the notice
  // shows.
  if (r.break_typed) raise_break();
  if (incomplete) *incomplete = r.incomplete;
}

// A negative timeout waits without limit, 0 takes only what has arrived, and a positive one ends
// at the deadline. The result says whether a key is queued, so false can mean a timeout but also a
// break or a resize.
bool Terminal::fetch_input(int timeout_ms) {
  if (!started_) return !queue_.empty();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    // What is there already.
    char buf[1024];
    for (;;) {
      // Polled before each read, since with VMIN at 1 a read on an empty tty would block.
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = read(in_, buf, sizeof buf);
      if (n <= 0) break;
      decoder_.push({buf, static_cast<size_t>(n)});
    }
    bool incomplete = false;
    take_decoded(false, &incomplete);
    if (!queue_.empty() || timeout_ms == 0) return !queue_.empty();

    int wait = -1;
    if (timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // At the deadline an unfinished sequence gets one more round with a wait of 0. The poll then
      // finds nothing and the sequence is forced out, so an Esc typed just before the deadline is
      // still delivered.
      if (left <= 0 && !incomplete) return false;
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // An endless wait is -1, which min would pick, so it is replaced separately. With 1000 ms left
    // and a decoder wait of 50, the poll lasts 50.
    if (incomplete) wait = wait < 0 ? decoder_.wait_ms() : std::min(wait, decoder_.wait_ms());

    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    // Without a pipe only the tty is polled, and the second entry's revents stays 0.
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
    if (ready == 0) {
      if (incomplete) take_decoded(true, nullptr);  // a lone Esc is Esc
      if (!queue_.empty()) return true;
      if (timeout_ms > 0 && Clock::now() >= deadline) return false;
      continue;
    }
    if (ready < 0) {
      // After an interruption the loop goes round, and the next poll finds the byte that the
      // handler wrote.
      if (errno != EINTR) return false;
    }
    if (fds[1].revents & POLLIN) {
      // Drained before the flags are read: a signal that lands later leaves a new byte and wakes
      // the next poll.
      drain_wake();
      if (take_resize()) {
        read_size();
        renderer_.invalidate();
        flush();
      }
      dispatch_pending_signals();  // SIGTERM, SIGHUP: the program ends here
      return !queue_.empty();      // a break or a resize ends the wait early
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // raise returns only after on_terminate has run in this thread, so the request is already
      // pending for the dispatch that follows.
      raise(SIGHUP);  // the terminal went away: end as on a hang-up
      dispatch_pending_signals();
      return !queue_.empty();
    }
  }
}

}  // namespace vd::platform
