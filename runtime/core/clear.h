// CLEAR: a variable, a group, or a memory table's entry buffer set to its empty value (n = 0), its
// highest (n > 0) or its lowest (n < 0). Lowest and highest let a key be positioned before its
// first or after its last entry.
#pragma once

#include "runtime/core/group.h"
#include "runtime/core/place.h"

namespace vd {

// A single variable, record field or screen field. Text is cleared by assigning 255 fill bytes
// (blank, 0xFF or 0x00) through the conversion rules, so a pictured STRING shows them formatted.
void clear(const Place& place, int n = 0);
// Every member of the group, every element of an array member.
void clear(Group& group, int n = 0);

}  // namespace vd
