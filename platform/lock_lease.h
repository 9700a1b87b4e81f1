// A byte lock kept past the statement that took it: a pass over many records keeps its file's
// lock between its statements instead of giving it up and taking it again at every one. The
// lease ends by itself, from a timer on the thread that leased the lock, once no statement has
// used it for `idle_us`, or `longest_us` after it began, whichever comes first: the timer gives
// the lock up then, unless a statement is using it at that moment, in which case that statement
// is told to give it up as it ends. Whatever the program does meanwhile (a slow printer, a long
// computation), another open waits at most until then.
//
// One lease at a time in the process. The layer's own unlock leaves the DOS file layer's record
// of the lock alone: whoever is told that the lease is over unlocks through dos_unlock (the
// system takes a second unlock of a range as a no-op) and ends the lease. Closing the handle ends
// it too.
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
// False (nothing leased) when the system gives no timer; a lease that stood is ended first.
bool lease_start(int handle, uint32_t offset, uint32_t length, LeaseTimes times);
// A statement wants the leased lock of handle. True while the lease stands: the lock stays held
// until lease_return. False when handle has no lease, or it is over: the caller unlocks and ends
// the lease.
bool lease_take(int handle);
// The statement that took the lease is done with it. True while the lease stands; false once it
// is over: the caller unlocks now and ends the lease.
bool lease_return();
// No lease from now on; the lock itself stays as it is (given up or not).
void lease_end();
// The handle whose lock is leased, or -1.
int leased_handle();

// The DOS file layer closes the descriptor behind a lease: the lease ends first.
void lease_forget_descriptor(int fd);

}  // namespace vd::platform
