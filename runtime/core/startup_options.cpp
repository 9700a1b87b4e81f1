/*
 * Turns a command tail into start-up options and those into the settings the run-time works with.
 * split_command_tail cuts the tail into arguments, read_options assigns them to the nine letters
 * in three passes, and apply_options writes the outcome into a RunSettings. The program's own
 * options and settings are two function-local statics handed out by reference, so apply_options
 * without arguments has to run after startup_options() has been filled.
 */
#include "runtime/core/startup_options.h"

#include <cstdlib>

#include "runtime/core/value.h"

namespace vd {

namespace {

constexpr size_t kMaxValue = 78;

int letter_index(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const size_t i = kOptionLetters.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

char first(const std::string& value) { return value.empty() ? '\0' : value[0]; }
bool is_yes(char c) { return c == 'Y' || c == 'y'; }
// A letter given alone holds one blank, which counts as no for B, L and S and as yes for E, M, C
// and F.
bool is_no_or_alone(char c) { return c == 'N' || c == 'n' || c == ' '; }
bool is_yes_or_alone(char c) { return is_yes(c) || c == ' '; }

}  // namespace

const std::string& StartupOptions::operator[](char letter) const {
  // The letter has to be one of the nine, in either case: any other gives -1, which is no position
  // in the array.
  return values[static_cast<size_t>(letter_index(letter))];
}

std::vector<std::string> split_command_tail(std::string_view tail) {
  std::string text(tail.substr(0, 127));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  std::vector<std::string> args;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text[i] == ',') {
      // An unquoted argument takes the comma right after it along, so a,b gives two arguments,
      // while a,,b gives a, an empty one and b.
      args.emplace_back();
      ++i;
      continue;
    }
    std::string arg;
    bool ended = false;
    while (i < text.size() && !ended) {
      const char c = text[i++];
      if (c == ' ' || c == ',') break;
      if (c != '"') {
        arg.push_back(c);
        continue;
      }
      // Everything up to the next quote belongs to the argument; that quote ends it.
      while (i < text.size() && text[i] != '"') arg.push_back(text[i++]);
      if (i < text.size()) ++i;
      ended = true;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<StartupOptions> read_options(const std::vector<std::string>& args) {
  if (args.size() > kMaxArguments) return std::nullopt;
  StartupOptions options;
  std::vector<bool> used(args.size(), false);
  // Pass 1: "/" followed by option letters only gives each of them the value of one blank.
  for (size_t a = 0; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (arg.size() < 2 || arg[0] != '/') continue;
    bool letters = true;
    for (size_t k = 1; k < arg.size(); ++k) letters = letters && letter_index(arg[k]) >= 0;
    // Nothing is set until the whole argument has passed: /EB sets both letters, while /V=5 is
    // left for pass 3.
    if (!letters) continue;
    for (size_t k = 1; k < arg.size(); ++k) options.values[static_cast<size_t>(letter_index(arg[k]))].assign(1, ' ');
    used[a] = true;
  }
  // Pass 2: "L=text", letter by letter in list order; the last match wins.
  for (size_t l = 0; l < kOptionLetters.size(); ++l)
    for (size_t a = 0; a < args.size(); ++a) {
      const std::string& arg = args[a];
      if (used[a] || arg.empty() || letter_index(arg[0]) != static_cast<int>(l)) continue;
      // Text between the letter and the equals sign is ignored, so Beep=N sets B to N.
      const size_t eq = arg.find('=');
      if (eq == std::string::npos) continue;
      std::string value = arg.substr(eq + 1, kMaxValue);
      if (value.empty()) value.assign(1, ' ');
      options.values[l] = std::move(value);
      used[a] = true;
    }
  // Pass 3: the rest, in order, fill the options that have no value yet.
  size_t next = 0;
  for (size_t a = 0; a < args.size(); ++a) {
    if (used[a]) continue;
    while (next < options.values.size() && !options.values[next].empty()) ++next;
    if (next == options.values.size()) break;
    // next moves on even then: after an empty argument and 5, X is not given and V is 5.
    options.values[next++] = args[a].substr(0, kMaxValue);  // an empty argument leaves it not given
  }
  return options;
}

RunSettings& run_settings() {
  static RunSettings settings;
  return settings;
}

StartupOptions& startup_options() {
  static StartupOptions options;
  return options;
}

void apply_options(const StartupOptions& o, RunSettings& s, bool has_nolocks) {
  const std::string& v = o['V'];
  if (!v.empty()) {
    const int32_t n = text_to_long(v);
    // V=5 gives 5460. 60 gives 65520, which still fits 16 bits, and a negative or larger number
    // gives the same. V alone reads as 0, which is off.
    s.blank_delay = n >= 0 && n <= 60 ? static_cast<uint16_t>(n * 1092) : 65520;
  }
  const char b = first(o['B']);
  if (is_no_or_alone(b)) s.beep = false;
  else if (is_yes(b)) s.beep = true;
  s.enhanced_keyboard = is_yes_or_alone(first(o['E'])) || s.parent_enhanced_keyboard;
  if (has_nolocks) s.numlock_control = false;
  const char l = first(o['L']);
  if (is_no_or_alone(l)) s.numlock_control = false;
  else if (is_yes(l)) s.numlock_control = true;
  s.halt_pauses = !is_no_or_alone(first(o['S']));
  s.math_errors_halt = is_yes_or_alone(first(o['M']));
  s.stop_suppressed = is_yes_or_alone(first(o['C']));
  if (is_yes_or_alone(first(o['F']))) s.snow_avoidance_off = true;
  if (s.multitasker) {
    s.numlock_control = false;
    s.beep = false;
    s.blank_delay = 0;
  }
  // Set again so that an explicit yes outlasts the multitasker's settings.
  if (is_yes(l)) s.numlock_control = true;
  if (is_yes(b)) s.beep = true;
}

void apply_options() { apply_options(startup_options(), run_settings(), std::getenv("NOLOCKS") != nullptr); }

}  // namespace vd
