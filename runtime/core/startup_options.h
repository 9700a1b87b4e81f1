// The start-up options: nine letters X, V, B, E, L, S, M, C, F read from the command line, and the
// settings they give. Each option is not given (empty), given alone (one blank) or given with a
// text of at most 78 characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr std::string_view kOptionLetters = "XVBELSMCF";
inline constexpr size_t kMaxArguments = 18;

struct StartupOptions {
  std::array<std::string, 9> values;  // by the letters' order
  const std::string& operator[](char letter) const;
};

// Splits a command tail into arguments: blanks separate, a comma where an argument would begin is
// an empty argument, double quotes enclose blanks and commas. An opening quote without its
// closing one runs to the end of the line.
std::vector<std::string> split_command_tail(std::string_view tail);

// The options from the arguments (passes 1 to 3). Nothing when there are more than 18 arguments.
std::optional<StartupOptions> read_options(const std::vector<std::string>& arguments);

// The settings that the options and the parent settings give. The run-time's layers read them.
struct RunSettings {
  uint16_t blank_delay = 10920;     // clock ticks before the screen blanks; 0 is off
  bool beep = true;                 // error beep
  bool enhanced_keyboard = false;   // the enhanced keyboard functions
  bool numlock_control = true;
  bool halt_pauses = true;          // pauses in the halt window every 8 lines
  bool math_errors_halt = false;    // mathematical errors halt with 26 instead of giving 0.0
  bool stop_suppressed = false;     // the STOP prompt returns at once
  bool snow_avoidance_off = false;
  uint8_t message_colour = 0x4F;    // halt, STOP, critical error and help windows
  bool multitasker = false;         // never detected on this host
  bool parent_enhanced_keyboard = false;
  void reset() { *this = RunSettings{}; }
};
RunSettings& run_settings();

// The options as the program was started with them.
StartupOptions& startup_options();

// Applies the options to the settings, in their fixed order. has_nolocks tells whether the
// environment variable NOLOCKS exists.
void apply_options(const StartupOptions& options, RunSettings& settings, bool has_nolocks);
void apply_options();  // the program's own options and settings

}  // namespace vd
