#include "platform/terminal_modes.h"

namespace vd::platform {

namespace {

constexpr const char kAlternateScreen[] = "\x1b[?1049h";
// kitty's key reports pushed and popped; xterm's modifyOtherKeys at level 2, the one at which
// xterm reports Ctrl-Esc (level 1 sends a plain Esc for it), and back to the terminal's own
// setting (the value omitted).
constexpr const char kKeyReports[] = "\x1b[>1u\x1b[>4;2m";
constexpr const char kKeyReportsOff[] = "\x1b[<u\x1b[>4m";
constexpr const char kPlainCells[] = "\x1b[0m\x1b[0 q\x1b[?25h";

std::string dec(int mode, char final) { return "\x1b[?" + std::to_string(mode) + final; }

}  // namespace

std::string ProgramModes::enter_sequence(bool switch_screen) {
  std::string s = switch_screen ? kAlternateScreen : "";
  for (int mode : kDecModes) s += "\x1b[?" + std::to_string(mode) + "$p";
  for (int mode : kDecModes) s += dec(mode, 'h');
  s += kKeyReports;
  return s;
}

void ProgramModes::note_report(int mode, int value) {
  for (size_t i = 0; i < kDecModes.size(); ++i)
    if (kDecModes[i] == mode) found_[i] = value;
}

std::string ProgramModes::leave_sequence(bool switch_screen) const {
  std::string s = kKeyReportsOff;
  for (size_t i = 0; i < kDecModes.size(); ++i) {
    const bool was_set = found_[i] == 1 || found_[i] == 3;
    s += dec(kDecModes[i], was_set ? 'h' : 'l');
  }
  s += kPlainCells;
  if (switch_screen) s += kMainScreen;
  return s;
}

}  // namespace vd::platform
