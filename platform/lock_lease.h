// A byte lock kept past the statement that took it, for a bounded time: a pass over many records
// keeps its file's lock between its statements instead of giving it up and taking it again at
// every one. The lease ends by itself when its time is up: a timer signal on the thread that
// leased the lock gives it up then, unless a statement is using it at that moment, in which case
// that statement is told to give it up as it ends. Whatever the program does meanwhile (a slow
// printer, a long computation), another open waits at most until the lease's end.
//
// One lease at a time in the process. The layer's own unlock leaves the DOS file layer's record
// of the lock alone: whoever is told that the lease is over unlocks through dos_unlock (the
// system takes a second unlock of a range as a no-op) and ends the lease. Closing the handle ends
// it too.
#pragma once

#include <cstdint>

namespace vd::platform {

// Microseconds on the monotonic clock, the clock of lease_start.
int64_t lease_clock_us();

// Leases the lock that handle holds on offset .. offset + length - 1 until `until_us` (on
// lease_clock_us); the lease starts unused. False (nothing leased) when that time has passed
// already or the system gives no timer; a lease that stood is ended first.
bool lease_start(int handle, uint32_t offset, uint32_t length, int64_t until_us);
// A statement wants the leased lock of handle. True while the lease stands: the lock stays held
// until lease_return. False when handle has no lease, or its time is up: the caller unlocks and
// ends the lease.
bool lease_take(int handle);
// The statement that took the lease is done with it. True while time is left; false once it is
// up: the caller unlocks now and ends the lease.
bool lease_return();
// No lease from now on; the lock itself stays as it is (given up or not).
void lease_end();
// The handle whose lock is leased, or -1.
int leased_handle();

// The DOS file layer closes the descriptor behind a lease: the lease ends first.
void lease_forget_descriptor(int fd);

}  // namespace vd::platform
