#include "runtime/files/key_node_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vd {

namespace {

constexpr size_t kChunkSlots = 128;  // slots made usable together (64 KiB)
constexpr uint8_t kLeafRounds = 1, kInnerRounds = 8;

size_t hash_of(uint32_t n) { return static_cast<size_t>(n) * 0x9E3779B1u; }

}  // namespace

KeyNodeCache::KeyNodeCache(size_t capacity) { set_capacity(capacity); }

// A node used (once an inner node, always one) gets its rounds of the hand again.
void KeyNodeCache::touch(Slot& s, bool inner) {
  s.inner = s.inner || inner;
  s.rounds = s.inner ? kInnerRounds : kLeafRounds;
}

void KeyNodeCache::set_capacity(size_t capacity) {
  clear();
  capacity_ = std::max<size_t>(capacity, 4);
  size_t places = 1;
  while (places < 2 * capacity_) places <<= 1;
  index_.assign(places, 0);
  mask_ = places - 1;
  // Reserved, not touched: the pages become memory only as slots are used.
  bytes_.shrink_to_fit();
  bytes_.reserve(capacity_ * kKeyNodeSize);
}

size_t KeyNodeCache::lookup(uint32_t n) const {
  size_t at = (hash_of(n) >> 7) & mask_;
  while (index_[at] != 0 && slots_[index_[at] - 1].node != n) at = (at + 1) & mask_;
  return at;
}

// Linear probing without tombstones: the places after the removed one that would no longer be
// reached move back into the gap.
void KeyNodeCache::unindex(uint32_t n) {
  size_t gap = lookup(n);
  if (index_[gap] == 0) return;
  index_[gap] = 0;
  for (size_t at = (gap + 1) & mask_; index_[at] != 0; at = (at + 1) & mask_) {
    const size_t home = (hash_of(slots_[index_[at] - 1].node) >> 7) & mask_;
    // The entry at `at` stays when its home lies cyclically in (gap, at].
    const bool stays = gap < at ? (home > gap && home <= at) : (home > gap || home <= at);
    if (stays) continue;
    index_[gap] = index_[at];
    index_[at] = 0;
    gap = at;
  }
}

const uint8_t* KeyNodeCache::find(uint32_t n, bool inner) {
  if (used_ == 0) return nullptr;
  const uint32_t s = index_[lookup(n)];
  if (s == 0) return nullptr;
  touch(slots_[s - 1], inner);
  return bytes_of(s - 1);
}

size_t KeyNodeCache::take_slot(const Writer& write) {
  if (slots_.size() < capacity_ && (growth_limit_ == 0 || slots_.size() < growth_limit_)) {
    if (slots_.size() % kChunkSlots == 0)
      bytes_.resize(std::min(bytes_.size() + kChunkSlots * kKeyNodeSize, capacity_ * kKeyNodeSize));
    slots_.emplace_back();
    return slots_.size() - 1;
  }
  for (;;) {
    Slot& s = slots_[hand_];
    const size_t at = hand_;
    hand_ = (hand_ + 1) % slots_.size();
    if (s.node == 0) return at;
    if (s.rounds > 0) {
      --s.rounds;
      continue;
    }
    // Written before it is taken out, with the dirty nodes beside it (which stay, clean); the
    // run is marked clean first: a write that fails stops the program, and whatever runs on the
    // way out must find the cache whole and not write the run again.
    if (s.dirty) write_run(at, write);
    unindex(s.node);
    s.node = 0;
    --used_;
    return at;
  }
}

void KeyNodeCache::write_run(size_t slot, const Writer& write) {
  const uint32_t node = slots_[slot].node;
  auto dirty_slot = [&](uint32_t n) -> size_t {
    if (n == 0) return SIZE_MAX;
    const uint32_t s = index_[lookup(n)];
    return s != 0 && slots_[s - 1].dirty ? s - 1 : SIZE_MAX;
  };
  uint32_t first = node, last = node;
  while (last - first + 1 < kLongestRun && dirty_slot(first - 1) != SIZE_MAX) --first;
  while (last - first + 1 < kLongestRun && dirty_slot(last + 1) != SIZE_MAX) ++last;
  if (slots_[slot].dirty) mark_clean(slot);
  if (first == last) return write(node, bytes_of(slot), 1);
  run_.resize(size_t{last - first + 1} * kKeyNodeSize);
  for (uint32_t n = first; n <= last; ++n) {
    const size_t s = n == node ? slot : dirty_slot(n);
    if (n != node) mark_clean(s);
    std::memcpy(&run_[size_t{n - first} * kKeyNodeSize], bytes_of(s), kKeyNodeSize);
  }
  write(first, run_.data(), last - first + 1);
}

void KeyNodeCache::hold(uint32_t n, const uint8_t* bytes, bool dirty, const Writer& write, bool inner) {
  size_t at = lookup(n);
  size_t slot;
  if (index_[at] != 0) {
    slot = index_[at] - 1;
  } else {
    slot = take_slot(write);
    at = lookup(n);  // giving a slot back may have moved the places
    index_[at] = static_cast<uint32_t>(slot + 1);
    slots_[slot] = Slot{n, 0, false, false};
    ++used_;
  }
  Slot& s = slots_[slot];
  std::memcpy(bytes_of(slot), bytes, kKeyNodeSize);
  touch(s, inner);
  // A clean copy never overwrites a dirty one's mark: the file still lacks those bytes.
  if (dirty && !s.dirty) {
    s.dirty = true;
    s.dirty_at = static_cast<uint32_t>(dirty_.size());
    dirty_.push_back(static_cast<uint32_t>(slot));
  }
}

void KeyNodeCache::mark_clean(size_t slot) {
  Slot& s = slots_[slot];
  const uint32_t last = dirty_.back();
  dirty_[s.dirty_at] = last;
  slots_[last].dirty_at = s.dirty_at;
  dirty_.pop_back();
  s.dirty = false;
}

// The dirty list is taken over and every node marked clean before the first write, so that a
// write that fails (and stops the program) leaves nothing that a second flush on the way out
// would write again.
void KeyNodeCache::flush(const Writer& write) {
  if (dirty_.empty()) return;
  std::vector<uint32_t> order;
  order.swap(dirty_);
  for (uint32_t i : order) slots_[i].dirty = false;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return slots_[a].node < slots_[b].node; });
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && j - i < kLongestRun && slots_[order[j]].node == slots_[order[j - 1]].node + 1) ++j;
    if (j - i == 1) {
      write(slots_[order[i]].node, bytes_of(order[i]), 1);
    } else {
      run_.resize((j - i) * kKeyNodeSize);
      for (size_t k = i; k < j; ++k) std::memcpy(&run_[(k - i) * kKeyNodeSize], bytes_of(order[k]), kKeyNodeSize);
      write(slots_[order[i]].node, run_.data(), j - i);
    }
    i = j;
  }
}

void KeyNodeCache::clear() {
  std::fill(index_.begin(), index_.end(), 0);
  slots_.clear();
  bytes_.clear();
  used_ = 0;
  hand_ = 0;
  dirty_.clear();
}

}  // namespace vd
