#include "platform/memory.h"

namespace vd::platform {

bool ConventionalMemory::reserve(size_t bytes) {
  if (bytes > free_bytes()) return false;
  used_ += bytes;
  return true;
}

void ConventionalMemory::release(size_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

ConventionalMemory& conventional_memory() {
  static ConventionalMemory memory;
  return memory;
}

}  // namespace vd::platform
