// The emulated conventional memory. The run-time's own allocations (window save areas, memory
// tables, buffers) are counted against a fixed capacity, so the free-memory figure the program
// shows is real and "INSUFFICIENT MEMORY" can be reached and tested.
#pragma once

#include <cstddef>

namespace vd::platform {

class ConventionalMemory {
 public:
  // What a 640 KB machine has free once DOS and the program are loaded.
  static constexpr size_t kDefaultCapacity = 420 * 1024;

  explicit ConventionalMemory(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Takes bytes from the free space; false (and nothing taken) when they are not there.
  bool reserve(size_t bytes);
  void release(size_t bytes);

  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  size_t free_bytes() const { return capacity_ - used_; }

  // Tests: a fresh memory of the given capacity.
  void reset(size_t capacity = kDefaultCapacity) {
    capacity_ = capacity;
    used_ = 0;
  }

 private:
  size_t capacity_;
  size_t used_ = 0;
};

ConventionalMemory& conventional_memory();

}  // namespace vd::platform
