#include "platform/dos_write_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_observer.h"
#include "platform/quiet_thread.h"

namespace vd::platform {

DosWriteQueue::DosWriteQueue(size_t block_size, size_t capacity)
    : block_size_(block_size), capacity_(capacity < 1 ? 1 : capacity), wake_at_(capacity_ / 4 < 1 ? 1 : capacity_ / 4) {}

DosWriteQueue::~DosWriteQueue() { drain(); }

bool DosWriteQueue::start() {
  if (bytes_.empty()) {
    bytes_.resize(block_size_ * capacity_);
    free_.reserve(capacity_);
    for (size_t i = capacity_; i-- > 0;) free_.push_back(static_cast<uint32_t>(i));
  }
  stopping_ = false;
  // Without a thread to be had (a limit of the system) the caller writes itself.
  return start_quiet_thread(thread_, [this] { run(); });
}

int DosWriteQueue::report_failure() {
  if (failure_errno_ == 0 || failure_reported_) return 0;
  failure_reported_ = true;
  return dos_fail_errno(failure_errno_);
}

int DosWriteQueue::put(int handle, uint64_t offset, const void* bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_errno_ != 0) return report_failure();
  if (!thread_.joinable()) {
    int fd = -1;
    if (int e = dos_native_descriptor(handle, fd)) return e;
    // A descriptor of the queue's own on the same open file: closing the handle (every handle is
    // closed on the way out of a program that stops) neither ends the writes nor lets them reach
    // another file that gets the number.
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return dos_fail_errno(errno);
    path_ = dos_handle_path(handle);
    if (!start()) {
      ::close(fd_);
      fd_ = -1;
      lock.unlock();
      size_t done = 0;
      return dos_write_at(handle, offset, bytes, block_size_, done);
    }
  }
  if (free_.empty()) work_.notify_one();
  room_.wait(lock, [this] { return !free_.empty() || failure_errno_ != 0; });
  if (failure_errno_ != 0) return report_failure();
  const uint32_t slot = free_.back();
  free_.pop_back();
  std::memcpy(&bytes_[slot * block_size_], bytes, block_size_);
  waiting_.push_back({offset, slot});
  marks_[mark_of(offset)].fetch_add(1, std::memory_order_relaxed);
  // The thread is woken for a quarter of the queue at a time and writes until it is empty: one
  // wake-up for many blocks, where waking it for each would cost more than the write.
  if (waiting_.size() == wake_at_) work_.notify_one();
  return 0;
}

// A count of none read here was lowered after the block's write returned (acquire pairs with
// the writer's release), so the file has the block for a read that follows.
bool DosWriteQueue::find(uint64_t offset, void* bytes) {
  if (marks_[mark_of(offset)].load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto b = waiting_.rbegin(); b != waiting_.rend(); ++b)
    if (b->offset == offset) {
      std::memcpy(bytes, &bytes_[b->slot * block_size_], block_size_);
      return true;
    }
  return false;
}

// The first block stays in the queue, and findable, until the system has it. Once woken the
// thread writes until the queue is empty.
void DosWriteQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return waiting_.size() >= wake_at_ || stopping_; });
    if (waiting_.empty()) return;
    while (!waiting_.empty()) {
      const Block b = waiting_.front();
      const uint8_t* p = &bytes_[b.slot * block_size_];
      int failure = failure_errno_;
      if (failure == 0) {
        lock.unlock();
        size_t done = 0;
        while (done < block_size_) {
          const ssize_t n = ::pwrite(fd_, p + done, block_size_ - done, static_cast<off_t>(b.offset + done));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
          }
          done += static_cast<size_t>(n);
        }
        if (done != 0)
          if (FileObserver* o = file_observer()) o->wrote(path_, b.offset, p, done);
        lock.lock();
        if (failure != 0 && failure_errno_ == 0) failure_errno_ = failure;
      }
      waiting_.pop_front();
      marks_[mark_of(b.offset)].fetch_sub(1, std::memory_order_release);
      free_.push_back(b.slot);
      room_.notify_all();
    }
  }
}

int DosWriteQueue::drain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return 0;
    stopping_ = true;
    work_.notify_one();
  }
  thread_.join();
  ::close(fd_);
  fd_ = -1;
  const int e = report_failure();
  failure_errno_ = 0;
  failure_reported_ = false;
  return e;
}

}  // namespace vd::platform
