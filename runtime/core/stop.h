// The STOP prompt and the break check. stop(reason) asks the user whether to go on; it returns
// only when the user chooses to continue (the prompt itself is drawn by the screen layer, which
// installs it with set_stop_prompt). With the start-up option C the prompt is suppressed and stop
// returns at once. check_break() takes the break flag (Ctrl-Break, on a terminal Ctrl-C) and, when
// it was set, empties the keyboard buffer and calls stop with "Ctrl-Break".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vd {

// The text the prompt shows for a reason: "NO REASON GIVEN" for none, else the reason between
// single quotes (only when it is shorter than 252 characters).
std::string stop_reason_text(std::string_view reason);

// The prompt's line holds 46 characters; a reason of at most this many reads whole between its
// quotes.
inline constexpr size_t kWholeReasonWidth = 44;
// A name (of a file or a program, often a path) that must leave room in a reason: at most `room`
// characters, the excess taken off its start with "..." in its place, so that its end stays.
std::string shortened_name(std::string_view name, size_t room);

// The prompt: shows the text and returns when the user chooses to continue; ends the program
// otherwise. Without one installed, the reason goes to standard error and stop returns.
using StopPrompt = std::function<void(std::string_view text)>;
void set_stop_prompt(StopPrompt prompt);

void stop(std::string_view reason = {});

// True (and the flag cleared) when a break came in since the last look: the platform's flag is
// folded into the run-time's break flag first. Each look is also a moment of the program's work
// at which the console shows the screen and takes typed keys when that is due
// (platform::Console::while_working), so that a screen opened before long work is seen during it
// and a Ctrl-C typed meanwhile is found.
bool take_break_flag();

// At every conditional step of a procedure: a break empties the keyboard buffer and stops with
// "Ctrl-Break".
void check_break();
// The lock waits' test: the same, but typed keys stay.
void check_break_keep_keys();
// The sequential reads' test (NEXT, PREVIOUS): the same as check_break_keep_keys, with the
// console's look at its clock made at every few statements only (they come nanoseconds apart).
void check_break_in_pass();

}  // namespace vd
