// A byte lock kept past the statement that took it: a pass over many records keeps its file's
// lock between its statements instead of giving it up and taking it again at every one. The
// lease ends by itself once no statement has used it for `idle_us`, or `longest_us` after it
// began, whichever comes first: a keeper thread of the process (which takes no signal and does
// nothing else) gives the lock up then, unless a statement is using it at that moment, in which
// case that statement is told to give it up as it ends. Whatever the program does meanwhile (a
// slow printer, a long computation, a wait in the system with signals blocked), another open
// waits at most until then, and the time it takes the system to run the keeper.
//
// One lease at a time in the process, taken, returned and ended by one thread (the program's);
// a child made by fork starts without it. The layer's own unlock leaves the DOS file layer's
// record of the lock alone: whoever is told that the lease is over unlocks through dos_unlock
// (the system takes a second unlock of a range as a no-op) and ends the lease. Closing the handle
// ends it too. Taking and returning the lease cost no system call.
#pragma once

#include <cstdint>

namespace vd::platform {

// Microseconds on the monotonic clock.
int64_t lease_clock_us();

struct LeaseTimes {
  int64_t idle_us = 0;     // the lease ends when no statement took it for this long
  int64_t longest_us = 0;  // and at the latest this long after lease_start
};

// Leases the lock that handle holds on offset .. offset + length - 1; the lease starts unused.
// False (nothing leased) when the system gives no thread for the keeper; a lease that stood is
// ended first.
bool lease_start(int handle, uint32_t offset, uint32_t length, LeaseTimes times);
// A statement wants the leased lock of handle. True while the lease stands: the lock stays held
// until lease_return. False when handle has no lease, or it is over: the caller unlocks and ends
// the lease.
bool lease_take(int handle);
// The statement that took the lease is done with it. True while the lease stands; false once it
// is over: the caller unlocks now and ends the lease.
bool lease_return();
// No lease from now on; the lock itself stays as it is (given up or not), and nothing of the
// lease touches it any more: the caller may give it up and take it again at once.
void lease_end();
// The handle whose lock is leased, or -1.
int leased_handle();

// The DOS file layer closes the descriptor behind a lease: the lease ends first.
void lease_forget_descriptor(int fd);

}  // namespace vd::platform
