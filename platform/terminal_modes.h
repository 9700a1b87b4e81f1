// The terminal modes the program asks for while it runs, and how they are given back.
//
// Program mode is the alternate screen and the keyboard reports: kitty's "disambiguate" keys,
// xterm's modifyOtherKeys (level 2), and Meta and Alt that send Esc before the key (DEC modes 1036 and
// 1039; xterm as installed sets the eighth bit instead, so Alt-F would arrive as a character).
// Before setting the two DEC modes the terminal is asked how it has them (DECRQM); the answer
// comes in later with the keys, and leaving gives each mode back as the terminal reported it,
// or resets it when the terminal did not say. Terminals that know none of this ignore it.
//
// Everything the program switches on in the terminal is switched on here and off here: entering
// and leaving program mode (the start and the end of the program, and around a command that
// uses the terminal itself) write exactly these bytes.
#pragma once

#include <array>
#include <string>

namespace vd::platform {

class ProgramModes {
 public:
  // The DEC private modes that program mode sets.
  static constexpr std::array<int, 2> kDecModes = {1036, 1039};

  // The bytes that enter program mode: the alternate screen, the questions about the DEC
  // modes, the modes set, the keyboard reports asked for. Without `switch_screen` the alternate
  // screen is left out (it is shown already: a command was lent the program's screen).
  static std::string enter_sequence(bool switch_screen = true);

  // A DEC private mode report (DECRPM "CSI ? mode ; value $ y"): value 1 set, 2 reset, 3 set
  // for good, 4 reset for good, 0 not known. Reports of other modes are ignored.
  void note_report(int mode, int value);

  // The bytes that leave program mode: the keyboard reports given back, each DEC mode set back
  // as the terminal reported it (reset without a report), colours and cursor as the terminal
  // starts them, the main screen (left out without `switch_screen`: the program's screen stays
  // for a command to write on).
  std::string leave_sequence(bool switch_screen = true) const;

  // The main screen again, with the cursor where it was before the alternate screen came.
  static constexpr const char* kMainScreen = "\x1b[?1049l";

 private:
  std::array<int, kDecModes.size()> found_{};  // as reported; 0 not known
};

}  // namespace vd::platform
