#include "runtime/files/record_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_file.h"
#include "runtime/core/bytes.h"
#include "runtime/files/data_file.h"

namespace vd {

namespace {

// A descriptor of the lanes' own on the open file of a handle (the handle may be closed while a
// lane reads); -1 when there is none.
int copy_of(int handle) {
  int native = -1;
  if (handle < 0 || platform::dos_native_descriptor(handle, native) != 0) return -1;
  return fcntl(native, F_DUPFD_CLOEXEC, 0);
}

bool read_exactly(int fd, uint64_t at, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}


}  // namespace

RecordAhead::~RecordAhead() { stop(); }

void RecordAhead::stop() {
  for (platform::WorkLane& lane : lanes_) lane.stop();
  consumed_ = handed_;
  served_ = UINT64_MAX;
  for (int* fd : {&data_fd_, &memo_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  data_handle_ = memo_handle_ = -1;
}

void RecordAhead::drop() {
  if (consumed_ != handed_) ++drops_;
  for (platform::WorkLane& lane : lanes_) lane.settle();
  consumed_ = handed_;
  served_ = UINT64_MAX;
}

bool RecordAhead::done(uint64_t j) const { return lanes_[j % kLanes].is_done(j / kLanes + 1); }

// On a lane: the slot, then, for a live record with a memo, the first block of its chain.
bool RecordAhead::read(Item& item) {
  item.block_at = UINT64_MAX;
  item.slot_ok = read_exactly(data_fd_, item.slot_at, item.slot, layout_.slot);
  if (!item.slot_ok || !layout_.memo || memo_fd_ < 0 || (item.slot[0] & record_status::kDeleted)) return true;
  const uint32_t link = get_u32(item.slot + 1);
  if (link == 0) return true;
  const uint64_t at = layout_.memo_offset + uint64_t{link - 1} * layout_.block;
  if (read_exactly(memo_fd_, at, item.block, layout_.block)) item.block_at = at;
  return true;
}

bool RecordAhead::ask(int data_handle, int memo_handle, const Layout& layout, std::span<const uint32_t> records) {
  if (no_thread_) return false;
  if (data_handle != data_handle_ || memo_handle != memo_handle_ || !(layout == layout_)) {
    stop();
    layout_ = layout;
    data_fd_ = copy_of(data_handle);
    memo_fd_ = layout.memo ? copy_of(memo_handle) : -1;
    if (data_fd_ < 0 || (layout.memo && memo_fd_ < 0)) {
      stop();
      return false;
    }
    data_handle_ = data_handle;
    memo_handle_ = memo_handle;
    bytes_.assign(kItems * (layout.slot + layout.block), 0);
    for (size_t i = 0; i < kItems; ++i) {
      items_[i].slot = &bytes_[i * (layout.slot + layout.block)];
      items_[i].block = items_[i].slot + layout.slot;
    }
  }
  for (size_t k = 0; k < kLanes; ++k) {
    if (lanes_[k].running()) continue;
    if (!lanes_[k].start([this](const uint8_t* index) { return read(items_[get_u32(index)]); })) {
      no_thread_ = true;
      stop();
      return false;
    }
  }
  for (uint32_t record : records) {
    if (record == 0) continue;
    // Item j's place is taken over by item j + kItems on the same lane, after it: the items
    // before j + 1 - kItems are no longer looked at.
    if (handed_ - consumed_ >= kItems) consumed_ = handed_ + 1 - kItems;
    // Nothing waits here: a lane with no room (it is done with item j - kItems once it has)
    // gets no more for now.
    platform::WorkLane& lane = lanes_[handed_ % kLanes];
    if (!lane.has_room()) break;
    const uint64_t j = handed_++;
    uint8_t* index = lane.next_item();
    Item& item = items_[j % kItems];
    item.slot_at = layout_.data_offset + uint64_t{record - 1} * layout_.stride;
    put_u32(index, static_cast<uint32_t>(j % kItems));
    lane.hand_over();
  }
  return true;
}

// The records come in the order asked for; a slot that is not the next one asked skips the items
// before the one it finds (a walk that turned back reads them from the file). A memo block is
// the one of the slot served last: the statement reads the memo right after the record.
const uint8_t* RecordAhead::find(bool memo, uint64_t offset, size_t count) {
  if (memo) {
    if (served_ == UINT64_MAX || served_ < consumed_ || count != layout_.block) return nullptr;
    const Item& item = items_[served_ % kItems];
    served_ = UINT64_MAX;
    return item.block_at == offset ? item.block : nullptr;
  }
  served_ = UINT64_MAX;
  if (count != layout_.slot) return nullptr;
  for (uint64_t j = consumed_; j < handed_; ++j) {
    const Item& item = items_[j % kItems];
    if (item.slot_at != offset) continue;
    // A read the lane has not done yet is not waited for: the statement reads for itself.
    consumed_ = j;
    if (!done(j) || !item.slot_ok) return nullptr;
    served_ = j;
    return item.slot;
  }
  return nullptr;
}

}  // namespace vd
