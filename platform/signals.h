// Signals. SIGINT (and Ctrl-C typed at the terminal) raise the break flag that the run-time's
// break check takes. SIGTERM and SIGHUP ask for the end of the program: the request is carried
// out at the next key wait (or dispatch_pending_signals) through the termination handler, which
// runs the exit routine; a second such signal while one is pending restores the terminal and
// ends the process at once. SIGWINCH marks a resize. Every signal wakes the key wait through
// wake_fd(). A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) restores the terminal first.
#pragma once

#include <functional>

namespace vd::platform {

void install_signal_handlers();

// The break flag.
void raise_break();
bool break_raised();
bool take_break();  // reads and clears it

// Readable when a signal has come in; drain_wake() empties it.
int wake_fd();
void drain_wake();
void wake();  // wakes the key wait from the program itself

// A resize was signalled since the last call.
bool take_resize();

// Runs the termination handler when SIGTERM or SIGHUP came in. The handler is given the signal
// number and is expected to end the program; without one the terminal is restored and the
// process exits with 128 + the signal number.
void dispatch_pending_signals();
void set_termination_handler(std::function<void(int signo)> handler);

// What puts the terminal back in a signal handler: only async-signal-safe calls.
using EmergencyRestore = void (*)();
void set_emergency_restore(EmergencyRestore restore);

}  // namespace vd::platform
