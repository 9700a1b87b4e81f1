// The console: what the PC's text screen and keyboard were to the program. It holds the 80 x 25
// cell buffer (a code page 437 character and a PC attribute byte per cell) that the video layer
// reads and writes directly, the cursor (position and BIOS shape), and the type-ahead buffer of
// PC key words (scan code << 8 | character) each with the shift state it was typed with; a mouse
// report stands in it as kMouseKeyWord (platform/mouse.h).
//
// Two consoles exist: the terminal (a real tty) and the virtual console (tests). The cells only
// reach the user at flush(), which the key wait does before it sleeps, and which the program's
// work between two waits does through while_working(). Waiting sleeps (poll or a timed wait);
// nothing here spins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <thread>

#include "platform/mouse.h"

namespace vd::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Bits of the PC shift state (as the BIOS keeps it at 0040:0017).
namespace shift {
inline constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                         kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;
}

struct KeyEvent {
  uint16_t word = 0;   // scan code in the high byte, character in the low byte
  uint8_t shift = 0;   // the shift state while the key was typed
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A BIOS cursor shape: start scan line in the high byte, end line in the low byte; a start line
// with bit 0x20 set hides the cursor.
inline constexpr bool cursor_shape_hidden(uint16_t shape) { return (shape >> 8) & 0x20; }

class Console {
 public:
  virtual ~Console() = default;

  // The cells, row-major, 25 rows of 80 (0-based here; the video layer speaks 1-based).
  Cell* cells() { return cells_; }
  const Cell* cells() const { return cells_; }
  Cell& cell(int row, int column) { return cells_[row * kScreenColumns + column]; }
  const Cell& cell(int row, int column) const { return cells_[row * kScreenColumns + column]; }

  // The cursor, 0-based. The shape is the BIOS shape word (see cursor_shape_hidden).
  void set_cursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void set_cursor_shape(uint16_t shape) { cursor_shape_ = shape; }
  uint16_t cursor_shape() const { return cursor_shape_; }

  // Keys already typed: how many, a look at the i-th without taking it, and taking the first.
  // Taking a key makes its shift state the current one.
  size_t keys_queued() {
    fetch_input(0);
    return queue_.size();
  }
  std::optional<KeyEvent> peek_key(size_t i = 0) {
    fetch_input(0);
    if (i >= queue_.size()) return std::nullopt;
    return queue_[i];
  }
  std::optional<KeyEvent> take_key() {
    fetch_input(0);
    if (queue_.empty()) return std::nullopt;
    KeyEvent k = queue_.front();
    queue_.pop_front();
    shift_state_ = k.shift;
    if (k.word == kMouseKeyWord && !mouse_queue_.empty()) {
      last_mouse_ = mouse_queue_.front();
      mouse_queue_.pop_front();
    }
    return k;
  }
  // The mouse report whose kMouseKeyWord was taken last.
  const MouseEvent& last_mouse() const { return last_mouse_; }
  // The shift state now: that of the key taken last.
  uint8_t shift_state() const { return shift_state_; }

  // Shows the cells, then sleeps until a key is typed or timeout_ms pass (-1: no limit). True
  // when a key is queued. It may also come back early with false (a resize, a signal).
  bool wait_key(int timeout_ms) {
    show_now();
    return fetch_input(timeout_ms) || !queue_.empty();
  }

  // The program at work between two waits for a key (the engine calls this wherever it tests the
  // break flag: at every record a sequential read takes, at every step of a lock wait): a screen
  // opened since the user last saw the cells is shown at once, and otherwise the cells reach the
  // user at most every kWorkShowMs; at the same moments the keys typed meanwhile are taken in,
  // so that a Ctrl-C is seen while the work goes on. When nothing is due it costs a look at a
  // coarse clock. Only the thread the console was made on acts: helper threads never touch it.
  static constexpr uint64_t kWorkShowMs = 100;
  void while_working() {
    if (std::this_thread::get_id() != owner_) return;
    look_at_work();
  }
  // The same for the statements of a pass, which come a few dozen nanoseconds apart: the clock is
  // looked at every kPassLooks-th time (a screen opened meanwhile still shows at the first).
  static constexpr unsigned kPassLooks = 16;
  void while_working_in_pass() {
    if (std::this_thread::get_id() != owner_) return;
    if (!screen_opened_ && ++pass_looks_ % kPassLooks != 0) return;
    look_at_work();
  }
  // A screen went up: the work that follows shows it before it goes on.
  void screen_opened() { screen_opened_ = true; }

  // Brings the user's view up to date with the cells and the cursor.
  virtual void flush() = 0;
  // A tone: on a terminal, the bell.
  virtual void bell() = 0;
  // A pause that does not take keys (typed keys stay queued).
  virtual void sleep_ms(int ms) = 0;
  // The BIOS tick count: ticks since midnight, 1573040 to the day (about 18.2 a second).
  virtual uint32_t ticks() = 0;
  // Milliseconds of a steady clock, read by while_working(); a resolution of a few milliseconds
  // is enough.
  virtual uint64_t work_clock_ms() = 0;
  // True when the display cannot show colours (the video layer then maps colours to monochrome).
  virtual bool monochrome() const = 0;
  // The screen blanker: while blanked the user sees an empty screen; the cells stay.
  virtual void set_blanked(bool blanked) = 0;

 protected:
  // Moves typed keys into queue_, waiting up to timeout_ms (0: only what is there already).
  // Returns true when the queue is not empty.
  virtual bool fetch_input(int timeout_ms) = 0;

  std::deque<KeyEvent> queue_;
  std::deque<MouseEvent> mouse_queue_;  // one for each kMouseKeyWord in queue_, in order
  uint8_t shift_state_ = 0;

 private:
  void show_now() {
    flush();
    shown_at_ = work_clock_ms();
    screen_opened_ = false;
  }

  void look_at_work() {
    const uint64_t now = work_clock_ms();
    if (!screen_opened_ && now - shown_at_ < kWorkShowMs) return;
    fetch_input(0);
    show_now();
  }

  std::thread::id owner_ = std::this_thread::get_id();
  uint64_t shown_at_ = 0;  // work_clock_ms() when the user last saw the cells
  bool screen_opened_ = false;
  unsigned pass_looks_ = 0;  // the statements of passes that came to while_working_in_pass
  Cell cells_[kScreenRows * kScreenColumns];
  int cursor_row_ = 0, cursor_column_ = 0;
  uint16_t cursor_shape_ = 0x0607;
  MouseEvent last_mouse_;
};

// The console the program uses. Until one is installed it is a virtual console, so code that
// writes to the screen never finds none. install_console(nullptr) goes back to that one.
Console& console();
void install_console(Console* c);

}  // namespace vd::platform
