/*
 * One process-wide slot holds the step: setting a new one replaces the last.
 */
#include "runtime/core/before_waiting.h"

namespace vd {

namespace {
void (*before_waiting_step)() = nullptr;
}

void before_waiting() {
  if (before_waiting_step) before_waiting_step();
}

void set_before_waiting(void (*step)()) { before_waiting_step = step; }

}  // namespace vd
