// A thread of the engine's own that takes no signal: Ctrl-Break and the terminal's signals stay
// with the program, whose waits they are meant to end.
#pragma once

#include <functional>
#include <thread>

namespace vd::platform {

// Starts body on thread; false when the system gives no thread (a limit of the system).
bool start_quiet_thread(std::thread& thread, std::function<void()> body);

}  // namespace vd::platform
