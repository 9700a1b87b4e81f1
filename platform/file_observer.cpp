/*
 * Shares one observer pointer between threads without a lock.
 */
#include "platform/file_observer.h"

#include <atomic>

namespace vd::platform {

namespace {
std::atomic<FileObserver*> installed{nullptr};
}

// Release pairs with the acquire below, so readers see the observer fully built.
void set_file_observer(FileObserver* observer) { installed.store(observer, std::memory_order_release); }

FileObserver* file_observer() { return installed.load(std::memory_order_acquire); }

}  // namespace vd::platform
