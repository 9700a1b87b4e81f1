// Writes of equal-sized blocks to one file, handed to a thread of their own so that the program
// goes on while the system copies them into the file. The engine uses it for the key nodes it
// gives back from memory under the deferred commit, when nobody else can read the file: the
// blocks are written in the order they were put, a block put twice lands as put last, and find
// serves a block from the queue until its write is done (the file has it from then on).
//
// The thread starts with the first block and ends at drain (where the system gives no thread,
// put writes the block itself). A write that fails is not retried:
// the blocks after it are dropped, and the next put or the drain reports its DOS error, once, so
// the program stops on it at that step instead of at the step that gave the block back (and a
// program stopping does not meet it again on its way out).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vd::platform {

class DosWriteQueue {
 public:
  // Blocks of block_size bytes; at most capacity of them wait at once (put waits for room).
  DosWriteQueue(size_t block_size, size_t capacity);
  ~DosWriteQueue();
  DosWriteQueue(const DosWriteQueue&) = delete;
  DosWriteQueue& operator=(const DosWriteQueue&) = delete;

  // Queues a block for offset in the file of handle (one handle per queue until drain). 0, or the
  // DOS error of a write that failed before (the block is then not queued), or of the handle.
  int put(int handle, uint64_t offset, const void* bytes);
  // Copies the block last put for offset into bytes while it is still waiting; false when none is
  // (a block being written still waits).
  bool find(uint64_t offset, void* bytes);
  // Waits until every block is in the file and ends the thread. 0, or the DOS error of the first
  // write that failed when put has not reported it.
  int drain();
  bool idle() const { return !thread_.joinable(); }

 private:
  struct Block {
    uint64_t offset;
    uint32_t slot;
  };
  void run();
  bool start();
  int report_failure();  // under the lock

  size_t block_size_;
  size_t capacity_;
  size_t wake_at_;
  int fd_ = -1;
  std::string path_;               // for the file observer
  std::vector<uint8_t> bytes_;     // capacity blocks
  std::vector<uint32_t> free_;     // free slots
  std::deque<Block> waiting_;      // in the order put; the first is being written while the
                                   // thread runs without the lock
  // How many waiting blocks fall on each of kMarks places (by offset): a block whose place
  // counts none is not waiting, which find sees without taking the lock. Only put raises a
  // count, from the thread that calls find; the writer lowers it once the system has the block.
  static constexpr size_t kMarks = 4096;
  static size_t mark_of(uint64_t offset) { return static_cast<size_t>((offset * 0x9E3779B97F4A7C15ull) >> 52); }
  std::array<std::atomic<uint16_t>, kMarks> marks_{};
  std::mutex mutex_;
  std::condition_variable work_;   // the thread waits for blocks or the end
  std::condition_variable room_;   // put and drain wait for the thread
  bool stopping_ = false;
  int failure_errno_ = 0;        // the first write that failed; the blocks after it are dropped
  bool failure_reported_ = false;  // put or drain has given it to its caller (once)
  std::thread thread_;
};

}  // namespace vd::platform
