// What a walk in key order reads next, read ahead: the record slots of the entries after the
// walk's own in its leaf, with the first memo block of each, on threads of their own. Each card's
// record and memo block lie anywhere in their files, so the walk waits on the system for every
// one of them; here several are read at once while the statements work through the ones before.
//
// The windows of the data and memo files (ReadWindow::serve_from) take a read from here when it
// asks for exactly the bytes read ahead; a write shown to either window, or a reset, drops
// everything (the lanes are waited for first), so nothing here is older than the files. Used only
// for a file opened exclusively: another program's writes would not be shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/work_lane.h"

namespace vd {

class RecordAhead {
 public:
  // Where the records and memo blocks lie: record n's slot of slot bytes at data_offset +
  // (n - 1) * stride; a memo block of block bytes at memo_offset + (link - 1) * block.
  struct Layout {
    uint64_t data_offset = 0;
    uint64_t stride = 0;
    size_t slot = 0;
    bool memo = false;
    uint64_t memo_offset = 0;
    size_t block = 0;
    bool operator==(const Layout&) const = default;
  };

  RecordAhead() = default;
  ~RecordAhead();
  RecordAhead(const RecordAhead&) = delete;
  RecordAhead& operator=(const RecordAhead&) = delete;

  // Hands the records over to be read (memo_handle -1: no memo). False when no thread is to be
  // had, or the handles cannot be copied: the walk reads for itself.
  bool ask(int data_handle, int memo_handle, const Layout& layout, std::span<const uint32_t> records);
  // The bytes read ahead for exactly this read of the data (or memo) file; nullptr when none.
  const uint8_t* find(bool memo, uint64_t offset, size_t count);
  // Waits for the lanes and forgets what they read.
  void drop();
  // How many times it has dropped what it read: a walk asks again for what it asked before.
  uint64_t drops() const { return drops_; }
  // Drop, and the lanes end.
  void stop();

  static constexpr size_t kLanes = 3;
  static constexpr size_t kItems = 8 * kLanes;  // a multiple of kLanes: item j and j + kItems share a lane

 private:
  struct Item {
    uint64_t slot_at = 0;
    uint64_t block_at = UINT64_MAX;  // the memo block read, UINT64_MAX for none
    bool slot_ok = false;
    uint8_t* slot = nullptr;   // layout.slot bytes
    uint8_t* block = nullptr;  // layout.block bytes
  };
  bool read(Item& item);  // on a lane
  bool done(uint64_t j) const;  // whether item j is read

  Layout layout_;
  int data_handle_ = -1, memo_handle_ = -1;
  int data_fd_ = -1, memo_fd_ = -1;
  bool no_thread_ = false;
  std::vector<uint8_t> bytes_;
  std::array<Item, kItems> items_;
  uint64_t handed_ = 0;    // items handed over, all lanes together
  uint64_t consumed_ = 0;  // items before this one are no longer looked at
  uint64_t served_ = UINT64_MAX;
  uint64_t drops_ = 0;  // the item whose slot was served last, for its memo block
  std::array<platform::WorkLane, kLanes> lanes_{platform::WorkLane{sizeof(uint32_t), kItems / kLanes},
                                                platform::WorkLane{sizeof(uint32_t), kItems / kLanes},
                                                platform::WorkLane{sizeof(uint32_t), kItems / kLanes}};
};

}  // namespace vd
