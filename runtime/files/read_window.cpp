#include "runtime/files/read_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/work_lane.h"
#include "runtime/files/file_io.h"
#include "runtime/files/record_ahead.h"

namespace vd {

namespace {

bool ahead_threads = true;

// A buffer for one piece of size bytes that starts on a page boundary: the system copies whole
// pages.
uint8_t* page_buffer(std::vector<uint8_t>& bytes, size_t size = ReadWindow::kWindowSize) {
  if (bytes.size() < size + ReadWindow::kPage) bytes.resize(size + ReadWindow::kPage);
  const auto at = reinterpret_cast<uintptr_t>(bytes.data());
  return bytes.data() + (ReadWindow::kPage - at % ReadWindow::kPage) % ReadWindow::kPage;
}

}  // namespace

bool read_ahead_threads() { return ahead_threads; }
void set_read_ahead_threads(bool on) { ahead_threads = on; }

// The pieces after the window's, each read on a lane of its own through a descriptor of the
// read-ahead's own (the handle may be closed while a lane reads; the descriptor keeps the open
// file). Four pieces ahead: a lane copies a piece more slowly than the statements use it, so the
// copies go on side by side. What a lane writes into its slot the window reads only after
// settling that slot.
struct ReadAhead {
  static constexpr size_t kSlots = 4;
  struct Slot {
    std::vector<uint8_t> bytes;
    uint8_t* piece = nullptr;
    uint64_t want = UINT64_MAX;  // the piece asked for (set by the window's thread)
    bool asked = false;          // handed to the lane and not waited for
    bool held = false;           // piece holds the file's bytes from start, length of them
    bool failed = false;         // the lane's read failed: the window reads the piece itself
    uint64_t start = 0;
    size_t length = 0;
    int fd = -1;
    uint64_t handed = 0;  // pieces handed to the lane
    platform::WorkLane lane{sizeof(uint64_t), 1};

    bool busy() const { return asked && !lane.is_done(handed); }
    void settle() {
      if (!asked) return;
      lane.settle();
      asked = false;
      held = !failed;
    }
    bool read(const uint8_t* item) {
      std::memcpy(&start, item, sizeof start);
      length = 0;
      failed = false;
      while (length < ReadWindow::kWindowSize) {
        const ssize_t n = ::pread(fd, piece + length, ReadWindow::kWindowSize - length, static_cast<off_t>(start + length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
      }
      return true;
    }
  };
  std::array<Slot, kSlots> slots;
  int handle = -1;  // the DOS handle fd is a copy of
  int fd = -1;
  bool no_thread = false;  // the system gave none: the window reads for itself

  ~ReadAhead() {
    for (Slot& s : slots) s.lane.stop();
    if (fd >= 0) ::close(fd);
  }
  void drop() {
    for (Slot& s : slots) {
      s.settle();
      s.held = false;
      s.want = UINT64_MAX;
    }
  }
  // The slot asked for the piece that holds offset, settled; nullptr when none was, or when its
  // lane has not read it yet (a lane that gets no processor is not waited for: the window reads
  // the piece itself, and the slot is settled before it is used again).
  Slot* piece_for(int h, uint64_t offset) {
    if (h != handle) return nullptr;
    for (Slot& s : slots)
      if (s.want != UINT64_MAX && offset >= s.want && offset - s.want < ReadWindow::kWindowSize) {
        if (s.busy()) {
          s.want = UINT64_MAX;
          return nullptr;
        }
        s.settle();
        s.want = UINT64_MAX;
        if (s.held && offset < s.start + s.length) return &s;
        s.held = false;
        return nullptr;
      }
    return nullptr;
  }
  // Asks for the piece at `at` unless a slot has it coming; a slot with a piece before `first`
  // (the scan has passed it) is free.
  void ask(int h, uint64_t at, uint64_t first) {
    if (no_thread) return;
    if (h != handle) {
      for (Slot& s : slots) {
        s.lane.stop();
        s.held = false;
        s.asked = false;
        s.want = UINT64_MAX;
      }
      if (fd >= 0) ::close(fd);
      fd = -1;
      handle = -1;
      int native = -1;
      if (platform::dos_native_descriptor(h, native) != 0 || (fd = fcntl(native, F_DUPFD_CLOEXEC, 0)) < 0) return;
      handle = h;
    }
    Slot* free = nullptr;
    for (Slot& s : slots) {
      if (s.want == at) return;
      if (!free && (s.want == UINT64_MAX || s.want < first) && !s.busy()) free = &s;
    }
    if (!free) return;
    Slot& s = *free;
    s.settle();
    s.held = false;
    s.fd = fd;
    if (!s.piece) s.piece = page_buffer(s.bytes);
    if (!s.lane.running() && !s.lane.start([&s](const uint8_t* item) { return s.read(item); })) {
      no_thread = true;
      return;
    }
    std::memcpy(s.lane.next_item(), &at, sizeof at);
    s.lane.hand_over();
    ++s.handed;
    s.asked = true;
    s.want = at;
  }
  // A write shown to the window reaches the pieces read ahead too (each settled first).
  void wrote(uint64_t offset, const void* bytes, size_t count) {
    for (Slot& s : slots) {
      s.settle();
      if (!s.held) continue;
      const uint64_t from = std::max(offset, s.start), to = std::min(offset + count, s.start + s.length);
      if (from < to) std::memcpy(s.piece + (from - s.start), static_cast<const uint8_t*>(bytes) + (from - offset), to - from);
    }
  }
};

ReadWindow::ReadWindow() = default;
ReadWindow::~ReadWindow() = default;
ReadWindow::ReadWindow(ReadWindow&&) noexcept = default;
ReadWindow& ReadWindow::operator=(ReadWindow&&) noexcept = default;
ReadWindow::ReadWindow(const ReadWindow& other) : on_(other.on_), threads_(other.threads_) {}
ReadWindow& ReadWindow::operator=(const ReadWindow& other) {
  if (this != &other) {
    reset();
    on_ = other.on_;
    threads_ = other.threads_;
    bytes_.clear();
    piece_ = nullptr;
    ahead_.reset();
    records_ = nullptr;
  }
  return *this;
}

void ReadWindow::enable(bool on) {
  on_ = on;
  threads_ = true;
  reset();
  if (!on) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    piece_ = nullptr;
    ahead_.reset();
    records_ = nullptr;
  }
}

void ReadWindow::hold(bool on) {
  reset();
  ahead_.reset();
  on_ = on;
  threads_ = false;
}

// Reading on from where the last read ended, or a little further (past a few slots or blocks
// that were not read): the next piece of the file. A walk in key order lands at random places,
// now and then just after the last one; a whole piece read for it would serve nothing more.
bool ReadWindow::onwards(uint64_t offset) const {
  return last_end_ != UINT64_MAX && offset >= last_end_ && offset - last_end_ < kOnwardsGap;
}

void ReadWindow::reset() {
  if (ahead_) ahead_->drop();
  if (records_) records_->drop();
  start_ = 0;
  length_ = 0;
  last_end_ = UINT64_MAX;
  size_known_ = false;
}

uint64_t ReadWindow::size(int handle) const {
  if (!on_) return file_size(handle);
  if (!size_known_) {
    size_ = file_size(handle);
    size_known_ = true;
  }
  return size_;
}

size_t ReadWindow::read(int handle, uint64_t offset, void* out, size_t count) {
  if (!on_ || count > kWindowSize) return read_at(handle, offset, out, count);
  const uint64_t end = offset + count;
  if (offset >= start_ && end <= start_ + length_) {
    std::memcpy(out, piece_ + (offset - start_), count);
    last_end_ = end;
    return count;
  }
  const bool onwards_read = onwards(offset);
  last_end_ = end;
  if (!onwards_read) return read_at(handle, offset, out, count);
  fill(handle, offset);
  // A piece that ends before the bytes asked for ends at the end of the file (or they reach past
  // the piece): the file itself tells how many there are.
  if (end > start_ + length_) return read_at(handle, offset, out, count);
  std::memcpy(out, piece_ + (offset - start_), count);
  return count;
}

// The piece of the file from the page that holds offset, into a buffer that starts on a page
// too: the system copies whole pages to whole pages. A fill near the end of a whole piece is a
// scan going on: the piece read ahead for it serves, and the next is asked for. Pieces read
// ahead overlap their predecessor by a page, so a slot or block that straddles the end of one
// lies whole in the next.
void ReadWindow::fill(int handle, uint64_t offset) {
  const bool scan = length_ == kWindowSize && offset >= start_ && offset - start_ < kWindowSize + kOnwardsGap;
  if (ReadAhead::Slot* s = ahead_ ? ahead_->piece_for(handle, offset) : nullptr) {
    std::swap(bytes_, s->bytes);
    std::swap(piece_, s->piece);
    start_ = s->start;
    length_ = s->length;
    s->held = false;
  } else {
    const size_t piece = piece_size();
    if (!piece_ || bytes_.size() < piece + kPage) piece_ = page_buffer(bytes_, piece);
    start_ = offset - offset % kPage;
    length_ = read_at(handle, start_, piece_, piece);
  }
  if (scan && threads_ && length_ == kWindowSize && ahead_threads && platform::WorkLane::worth_it()) {
    if (!ahead_) ahead_ = std::make_unique<ReadAhead>();
    constexpr uint64_t step = kWindowSize - kPage;
    for (uint64_t k = 1; k <= ReadAhead::kSlots; ++k) ahead_->ask(handle, start_ + k * step, start_ + step);
  }
}

const uint8_t* ReadWindow::view_outside(int handle, uint64_t offset, size_t count, std::vector<uint8_t>& scratch,
                                        size_t& got) {
  if (on_ && count <= kWindowSize) {
    const uint64_t end = offset + count;
    if (!(offset >= start_ && end <= start_ + length_)) {
      if (onwards(offset)) fill(handle, offset);
    }
    if (offset >= start_ && end <= start_ + length_) {
      last_end_ = end;
      got = count;
      return piece_ + (offset - start_);
    }
    last_end_ = end;
    if (records_) {
      if (const uint8_t* p = records_->find(records_memo_, offset, count)) {
        got = count;
        return p;
      }
    }
  }
  if (scratch.size() < count) scratch.resize(count);
  got = read_at(handle, offset, scratch.data(), count);
  return scratch.data();
}

void ReadWindow::wrote(uint64_t offset, const void* bytes, size_t count) {
  if (size_known_) size_ = std::max(size_, offset + count);
  if (ahead_) ahead_->wrote(offset, bytes, count);
  if (records_) records_->drop();
  if (length_ == 0) return;
  const uint64_t from = std::max(offset, start_), to = std::min(offset + count, start_ + length_);
  if (from >= to) return;
  std::memcpy(piece_ + (from - start_), static_cast<const uint8_t*>(bytes) + (from - offset), to - from);
}

}  // namespace vd
