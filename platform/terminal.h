// The terminal console: the program's screen and keyboard on a real tty. start() enters program
// mode: the tty in raw mode (Ctrl-C, Ctrl-S, Ctrl-Z reach the program as keys), the alternate
// screen and the keyboard reports of terminal_modes.h; restore() leaves it, and runs on every way
// out (destruction, exit, a signal, a crash). The cells are drawn by the diffing renderer when
// the program waits for a key. Ctrl-C raises the break. Program mode also asks for the mouse
// reports of platform/mouse.h unless VALDERON_MOUSE=0. While the terminal is too small for the
// screen (its notice shows), typed keys are dropped: nothing acts on a screen nobody sees. A
// terminal left at 16 colours by the environment is asked whether it takes 24-bit colour; a yes
// that comes in with the keys switches the renderer to the exact PC colours.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal_modes.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_renderer.h"

namespace vd::platform {

class Terminal : public Console {
 public:
  Terminal(int in_fd = 0, int out_fd = 1);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // False (and nothing changed) when the input is not a terminal.
  bool start();
  // Puts the tty back as start() found it; does nothing when not started.
  void restore();
  // Program mode, entered by start() and left by restore(): leave_program_mode() gives the tty,
  // the screen and the keyboard reports back as they were found; enter_program_mode() takes them
  // again (the caller then draws everything again, as resume() does). enter is false when the tty
  // refuses raw mode. Both do nothing before start().
  bool enter_program_mode();
  void leave_program_mode();
  void suspend() { leave_program_mode(); }
  void resume();
  // Around a command that uses the terminal itself (RUN): lend() shows the cells, then gives the
  // tty and the keyboard reports back as leave_program_mode() does, but keeps the program's
  // screen up, with the cursor where the console has it, for the command to write on: the
  // user's main screen is left as it was, for the end of the program. take_back() is program mode
  // again on the same screen, every cell drawn anew over what the command wrote.
  void lend();
  void take_back();

  void flush() override;
  void bell() override;
  void sleep_ms(int ms) override;
  uint32_t ticks() override;
  uint64_t work_clock_ms() override;
  bool monochrome() const override { return renderer_.mode() == ColourMode::Monochrome; }
  void set_blanked(bool blanked) override { blanked_ = blanked; }

  // The graphics module's hooks. While a painter is set, flush() writes the painter's bytes (the
  // picture, when it changed, or all of it when `anew`) in place of the cells; a terminal too
  // small for the screen shows its notice instead, and the picture comes back whole once the
  // terminal is large enough (keys typed meanwhile are dropped as always). end_graphics writes the farewell bytes (what
  // takes the picture off), forgets everything the terminal showed and draws the text screen
  // anew. ask() writes a query and gives back the terminal's answers (escape sequences) that come
  // within timeout_ms, up to the answer to a device-attributes query; keys typed meanwhile stay
  // queued. cell_pixels() is the size of a cell in pixels, or 0 x 0 when the tty does not say.
  void show_graphics(std::function<std::string(bool anew)> painter);
  void end_graphics(std::string_view farewell);
  std::string ask(std::string_view query, int timeout_ms);
  std::pair<int, int> cell_pixels() const;

  // The bytes that start() writes, and those restore() writes when the terminal has reported
  // none of its modes; those lend() writes after the cells (before the cursor's place) and
  // take_back() before them.
  static std::string start_sequence();
  static std::string restore_sequence();
  static std::string lend_sequence();
  static std::string take_back_sequence();

 protected:
  bool fetch_input(int timeout_ms) override;

 private:
  void write_all(const std::string& bytes);
  void read_size();
  void take_decoded(bool force, bool* incomplete);
  // The mouse reports off, then the modes given back (and the main screen, with switch_screen).
  std::string leave_sequence(bool switch_screen = true) const;
  bool enter_program_mode(bool switch_screen);
  void leave_program_mode(bool switch_screen);

  int in_, out_;
  bool started_ = false, in_program_mode_ = false, blanked_ = false;
  bool lent_ = false;  // out of program mode with the program's screen still up
  termios saved_{};
  KeyDecoder decoder_;
  ProgramModes modes_;
  bool mouse_ = mouse_wanted();  // program mode asks for mouse reports (VALDERON_MOUSE=0: not)
  TerminalRenderer renderer_;
  std::function<std::string(bool anew)> painter_;
  bool picture_shown_ = false;
};

}  // namespace vd::platform
