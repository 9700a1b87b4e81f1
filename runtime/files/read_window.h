// A piece of a file kept after a read, so that the reads that follow it through the file come
// from memory: a walk in record-number order reads one slot after the other, and the memos of
// records added one after the other lie one after the other in the memo file. A read that lands
// just after the previous one (at most kOnwardsGap bytes further) fills the window with the next
// kWindowSize bytes; any other read goes to the file for exactly its bytes and leaves the window
// as it is.
//
// A scan that goes on from piece to piece gets the next pieces read ahead, each on a thread of
// its own, while it works through the one it has (the system's copy of a piece takes longer than
// the statements that use it); the read-ahead is waited for before any write is shown or the
// window is reset, so it never holds bytes older than the file's. A walk in key order is served
// the same way from the records read ahead for it (serve_from).
//
// The window holds what the file held when it was read. It may be used only while nobody but
// this station writes the file (a file opened exclusively, or a shared one while this station
// holds its header lock), and this station's own writes must be shown to it (wrote), which puts
// the new bytes into the window where they overlap it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vd {

struct ReadAhead;
class RecordAhead;

class ReadWindow {
 public:
  ReadWindow();
  ~ReadWindow();
  ReadWindow(ReadWindow&&) noexcept;
  ReadWindow& operator=(ReadWindow&&) noexcept;
  // A copy is switched on or off as the original, and holds nothing yet.
  ReadWindow(const ReadWindow& other);
  ReadWindow& operator=(const ReadWindow& other);

  static constexpr size_t kWindowSize = 64 * 1024;
  // A held window (a shared file under its header lock) reads no pieces ahead on threads, and
  // reads larger ones itself: the system copies a piece of 256 KiB markedly faster, a byte for
  // byte, than four of 64 KiB.
  static constexpr size_t kHeldPieceSize = 256 * 1024;
  static constexpr uint64_t kOnwardsGap = 4 * 1024;
  static constexpr size_t kPage = 4096;

  // Off, a window reads every time from the file (the default).
  void enable(bool on);
  // For a shared file: on only while this station holds the header lock (nobody else writes the
  // file then), off again when it gives the lock up. Either way it starts empty, keeps its buffer
  // for the next time, and reads no pieces ahead on threads (they could still be reading when the
  // lock is given up).
  void hold(bool on);
  bool enabled() const { return on_; }
  // Forgets what it holds (the file was changed behind it).
  void reset();
  // Bytes read at offset (fewer only at the end of the file), through the window when it is on.
  size_t read(int handle, uint64_t offset, void* out, size_t count);
  // The same without a copy: the bytes stay where they are (in the window, or in scratch when
  // the window does not serve them) until the next call. got tells how many there are.
  const uint8_t* view(int handle, uint64_t offset, size_t count, std::vector<uint8_t>& scratch, size_t& got) {
    if (on_ && offset >= start_ && offset + count <= start_ + length_) {  // the window holds them
      last_end_ = offset + count;
      got = count;
      return piece_ + (offset - start_);
    }
    return view_outside(handle, offset, count, scratch, got);
  }
  void wrote(uint64_t offset, const void* bytes, size_t count);
  // Reads outside the window are served from the records read ahead for a walk where they hold
  // exactly those bytes (memo: the memo file's window); the window's writes and resets drop them.
  void serve_from(RecordAhead* records, bool memo) {
    records_ = records;
    records_memo_ = memo;
  }
  // The file's size: while the window is on, asked of the file once and then followed through
  // the writes it is shown.
  uint64_t size(int handle) const;

 private:
  size_t piece_size() const { return threads_ ? kWindowSize : kHeldPieceSize; }
  bool onwards(uint64_t offset) const;
  void fill(int handle, uint64_t offset);
  const uint8_t* view_outside(int handle, uint64_t offset, size_t count, std::vector<uint8_t>& scratch, size_t& got);

  bool on_ = false;
  bool threads_ = true;  // pieces may be read ahead on threads
  uint64_t start_ = 0;
  size_t length_ = 0;
  uint64_t last_end_ = UINT64_MAX;  // where the previous read ended
  mutable bool size_known_ = false;
  mutable uint64_t size_ = 0;
  std::vector<uint8_t> bytes_;
  uint8_t* piece_ = nullptr;  // the window's bytes: in bytes_, from its first page boundary
  std::unique_ptr<ReadAhead> ahead_;  // the next piece of a scan, once one goes on
  RecordAhead* records_ = nullptr;
  bool records_memo_ = false;
};

// Whether a scan's next pieces, and a walk's next records, are read ahead on threads of their own;
// on by default, where the machine has the processors for it.
bool read_ahead_threads();
void set_read_ahead_threads(bool on);

}  // namespace vd
