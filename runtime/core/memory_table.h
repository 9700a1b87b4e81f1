// A memory table: an ordered list of fixed-size entries that lives while the program runs. The
// declared fields of one entry are the entry buffer, through which every entry is read and
// written. Failures are posted (8 "INSUFFICIENT MEMORY", 30 "ENTRY NOT FOUND", 31 "ENTRY NOT
// AVAILABLE"), never fatal. Entries are counted in the emulated conventional memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/core/group.h"

namespace vd {

class MemoryTable {
 public:
  // The state after the last statement.
  enum State : int {
    kFresh = 0, kGot = 1, kAdded = 2, kPut = 3, kDeleted = 4, kSorted = 5,
    kGetFailed = 51, kAddFailed = 52, kPutFailed = 53,
  };

  MemoryTable(std::span<const FieldDef> fields, size_t entry_size) : buffer_(fields, entry_size) {}
  ~MemoryTable() { free(); }
  MemoryTable(const MemoryTable&) = delete;
  MemoryTable& operator=(const MemoryTable&) = delete;

  Group& buffer() { return buffer_; }

  // ADD: appended; inserted as entry n (n outside 1..count appends); or, by a field, after every
  // entry whose field is less than or equal to the buffer's (equal entries keep their order).
  void add();
  void add(long n);
  void add_by(size_t field);
  // GET: entry n into the buffer; or, by a field, the first entry not less than the buffer's
  // field, copied only when it is equal.
  void get(long n);
  void get_by(size_t field);
  // PUT: the buffer over the entry just read, added or written.
  void put();
  // DELETE: removes the entry just read or added.
  void remove();
  // FREE: every entry and the list itself.
  void free();
  // SORT: ascending by the field; equal entries end in no defined order.
  void sort(size_t field);

  long pointer() const { return position_; }
  long records() const { return list_ ? static_cast<long>(list_->size()) : 0; }
  int state() const { return state_; }

  // Compares one field of two entries by the field's type (DECIMAL by sign first, so a negative
  // zero sorts just below zero; text byte by byte through the collating sequence when loaded).
  int compare_field(size_t field, const uint8_t* a, const uint8_t* b) const;

 private:
  static constexpr size_t kListOverhead = 16;  // the list's own control block
  static constexpr size_t kEntryOverhead = 4;  // per entry, besides its bytes
  static constexpr size_t kMaxEntries = 65535; // the count is held in 16 bits

  bool begin();  // clears the error; creates the list on first use
  size_t lower_bound(size_t field) const;
  bool insert_at(size_t index);
  void none();  // no current entry, position 0

  Group buffer_;
  std::optional<std::vector<std::string>> list_;
  std::optional<size_t> current_;
  long position_ = 0;
  int state_ = kFresh;
};

}  // namespace vd
