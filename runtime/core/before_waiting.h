// Before the program waits (for a key, a pause, a picture shown for a while), whatever a lower
// layer keeps only for the moment between two steps is given back: the files layer lets go of a
// header lock that a pass over many records keeps between its statements, so that no other
// station waits while this one waits for the user. The screen layer calls it; the files layer
// gives the step.
#pragma once

namespace vd {

void before_waiting();
// The step before_waiting runs (nullptr: none). The files layer sets it when it first keeps a
// lock between statements.
void set_before_waiting(void (*step)());

}  // namespace vd
