#include "platform/memory.h"

namespace vd::platform {

bool ConventionalMemory::reserve(size_t bytes) {
  if (bytes > free_bytes()) return false;
  used_ += bytes;
  return true;
}

void ConventionalMemory::release(size_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

// Lives until the process ends, for the same reason as the handle table: closing files during
// the destruction of other statics gives their reservations back.
ConventionalMemory& conventional_memory() {
  static ConventionalMemory* memory = new ConventionalMemory;
  return *memory;
}

}  // namespace vd::platform
