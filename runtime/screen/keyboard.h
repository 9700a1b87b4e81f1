// The keyboard: PC key words from the console become the engine's key codes (characters 1..255
// as themselves, named keys from 256). Waiting for a key sleeps; while it waits the screen
// blanker watches the idle tick counter, and the key that wakes a blanked screen is thrown away.
#pragma once

#include <cstdint>

#include "runtime/screen/keyboard_table.h"

namespace vd {

// The key code of a PC key word typed with the given shift state; `another_key_waiting` says
// whether a further key is in the buffer (then the shift state is not looked at for the seven
// keys whose code depends on it). 0: the key means nothing.
uint16_t translate_key(uint16_t word, bool another_key_waiting, uint8_t shift_state);

// Waits for the next key and returns its code (never 0).
uint16_t read_key();

// The code of the key at the head of the type-ahead buffer, 0 when there is none; the key stays.
uint16_t key_waiting();

// One step of a key wait: shows the screen and sleeps until a key is typed or, when `tick` is
// set, the next clock tick. Blanks the screen when the blank delay has passed. True when a key is
// waiting. The engine's key path uses it to run its idle procedure between ticks.
bool wait_for_key(bool tick);

// Clock ticks since the last key.
uint32_t idle_ticks();
void reset_idle_ticks();

// The blanker by hand: dark screen (the cells stay) and back.
void blank_screen();
void unblank_screen();

// NumLock control for numeric fields: num_lock_on pushes the NumLock state (on a 9-level stack
// whose top is overwritten when full) and sets it; num_lock_restore pops it back. Both do nothing
// unless NumLock control is on.
void num_lock_on(bool on);
void num_lock_restore();

// A tone of `frequency` Hz for `duration` hundredths of a second: the terminal bell and a pause of
// the duration. Below 100 Hz no tone, but the full pause; 100 Hz and up with the error beep off:
// nothing at all.
void sound(int frequency, int duration);

}  // namespace vd
