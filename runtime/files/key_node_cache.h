// The nodes of one key file held in memory: a fixed number of 512-byte slots, found by node
// number, with the clock rule for giving a slot back when all are taken (a node used since the
// hand last passed gets another round, so the upper levels of the tree, used by every descent,
// stay while leaves come and go; an inner node gets more rounds than a leaf). A held node is clean (the file has the same bytes) or dirty
// (written here and not yet in the file); a dirty node that has to make room is written to the
// file first, and flush writes every dirty node in node order. Dirty nodes with consecutive
// numbers go to the file together, in one write: nodes made one after the other (the splits of
// inserts in key order) lie side by side.
//
// Slots are allocated as they are first used, so a small key costs only the nodes it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/files/key_node.h"

namespace vd {

class KeyNodeCache {
 public:
  // Writes the bytes of count nodes with consecutive numbers from node on, one after the other.
  using Writer = std::function<void(uint32_t node, const uint8_t* bytes, size_t count)>;

  static constexpr size_t kLongestRun = 64;  // nodes a write takes at most (32 KiB)

  explicit KeyNodeCache(size_t capacity);
  // Changes the number of slots; forgets every node (the caller flushes first).
  void set_capacity(size_t capacity);
  size_t capacity() const { return capacity_; }
  // No slots are taken past this many (0: up to the capacity); those already taken stay in use.
  void limit_growth(size_t slots) { growth_limit_ = slots; }

  // The held bytes of node n, or nullptr.
  // An inner node (one the descent passes through) gets more rounds of the hand than a leaf:
  // every descent needs the inner nodes, while a leaf is needed again only by the few entries
  // that fall into it.
  const uint8_t* find(uint32_t n, bool inner = false);
  // Holds node n's bytes (replacing what was held); dirty means the file does not have them yet.
  // When every slot is taken one is given back, a dirty one written through write first.
  void hold(uint32_t n, const uint8_t* bytes, bool dirty, const Writer& write, bool inner = false);
  // Writes every dirty node, in rising node order, and marks it clean.
  void flush(const Writer& write);
  // Forgets every node; dirty ones are lost (the caller flushes first when they matter).
  void clear();
  bool has_dirty() const { return !dirty_.empty(); }
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint32_t node = 0;  // 0: free
    uint8_t rounds = 0;  // rounds of the hand it is still passed over
    bool inner = false;
    bool dirty = false;
    uint32_t dirty_at = 0;  // its place in dirty_ while dirty
  };
  static void touch(Slot& s, bool inner);
  void mark_clean(size_t slot);
  size_t lookup(uint32_t n) const;  // index into index_, at the node or at an empty place
  void unindex(uint32_t n);
  size_t take_slot(const Writer& write);
  // Writes the run of dirty nodes with consecutive numbers around the node of slot (which is
  // written whatever its mark), marking them clean first.
  void write_run(size_t slot, const Writer& write);

  uint8_t* bytes_of(size_t slot) { return &bytes_[slot * kKeyNodeSize]; }

  size_t capacity_;
  size_t growth_limit_ = 0;
  size_t used_ = 0;
  size_t hand_ = 0;
  std::vector<uint32_t> dirty_;  // the dirty slots
  std::vector<uint8_t> run_;     // the bytes of a run of nodes on their way to the file
  std::vector<Slot> slots_;
  std::vector<uint8_t> bytes_;
  // Open addressing by node number: slot + 1, 0 for an empty place; twice the capacity, a power
  // of two, so probes stay short.
  std::vector<uint32_t> index_;
  size_t mask_ = 0;
};

}  // namespace vd
