// The on-disk layout of a key file: the header in node 0 and the 512-byte nodes after it.
//
// Header (35 significant bytes, the rest of node 0 zero): root node, entry count, highest node
// number in use, rightmost leaf, record numbers of the last and first entries in key order, a
// zero word, the key attribute byte, the node capacity, the component count, the entry size and
// the depth (1 when the root is a leaf).
//
// Node: a count byte, the next and previous node on the same level, the parent (0 for the root),
// then the entries in key order; the space after the last entry is zero. An entry is a 4-byte
// record number (leaf) or child node number (inner node) followed by the key value; an inner
// entry carries the largest key value of its child's subtree.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "runtime/core/bytes.h"

namespace vd {

inline constexpr size_t kKeyNodeSize = 512, kKeyHeaderSize = 35, kKeyNodeEntries = 13;

// Entries that fit in one node for a key length: 499 / (key length + 4).
inline constexpr uint8_t key_node_capacity(size_t key_length) {
  return static_cast<uint8_t>((kKeyNodeSize - kKeyNodeEntries) / (key_length + 4));
}
static_assert(key_node_capacity(38) == 11 && key_node_capacity(58) == 8 && key_node_capacity(20) == 20);

struct KeyHeader {
  // Offsets within node 0.
  static constexpr size_t kRoot = 0, kEntries = 4, kNodes = 8, kLastLeaf = 12, kLastRecord = 16,
                          kFirstRecord = 20, kZero = 24, kAttributes = 28, kCapacity = 29, kComponents = 30,
                          kEntrySize = 31, kDepth = 33;
  static_assert(kDepth + 2 == kKeyHeaderSize);

  uint32_t root_node = 1, entry_count = 0, node_count = 1, last_leaf = 1, last_record = 0, first_record = 0;
  uint8_t key_attributes = 0, node_capacity = 0, component_count = 0;
  uint16_t entry_size = 0, depth = 1;

  void read(const uint8_t* p) {
    root_node = get_u32(p + kRoot);
    entry_count = get_u32(p + kEntries);
    node_count = get_u32(p + kNodes);
    last_leaf = get_u32(p + kLastLeaf);
    last_record = get_u32(p + kLastRecord);
    first_record = get_u32(p + kFirstRecord);
    key_attributes = p[kAttributes];
    node_capacity = p[kCapacity];
    component_count = p[kComponents];
    entry_size = get_u16(p + kEntrySize);
    depth = get_u16(p + kDepth);
  }
  void write(uint8_t* p) const {
    put_u32(p + kRoot, root_node);
    put_u32(p + kEntries, entry_count);
    put_u32(p + kNodes, node_count);
    put_u32(p + kLastLeaf, last_leaf);
    put_u32(p + kLastRecord, last_record);
    put_u32(p + kFirstRecord, first_record);
    put_u32(p + kZero, 0);
    p[kAttributes] = key_attributes;
    p[kCapacity] = node_capacity;
    p[kComponents] = component_count;
    put_u16(p + kEntrySize, entry_size);
    put_u16(p + kDepth, depth);
  }
};

// A node's bytes where they are held, for reading only (the descent looks at a node without
// copying it).
class KeyNodeView {
 public:
  KeyNodeView(const uint8_t* bytes, size_t entry_size) : bytes_(bytes), entry_size_(entry_size) {}
  const uint8_t* data() const { return bytes_; }
  int count() const { return bytes_[0]; }
  uint32_t next() const { return get_u32(bytes_ + 1); }
  const uint8_t* entry(int i) const { return bytes_ + kKeyNodeEntries + static_cast<size_t>(i) * entry_size_; }
  uint32_t number(int i) const { return get_u32(entry(i)); }
  std::span<const uint8_t> value(int i) const { return {entry(i) + 4, entry_size_ - 4}; }

 private:
  const uint8_t* bytes_;
  size_t entry_size_;
};

// One node's 512 bytes with accessors for its fields and entries.
class KeyNode {
 public:
  static constexpr size_t kCount = 0, kNext = 1, kPrevious = 5, kParent = 9;

  explicit KeyNode(size_t entry_size = 5) : entry_size_(entry_size) { bytes_.fill(0); }

  std::array<uint8_t, kKeyNodeSize>& bytes() { return bytes_; }
  const std::array<uint8_t, kKeyNodeSize>& bytes() const { return bytes_; }
  size_t entry_size() const { return entry_size_; }
  size_t key_length() const { return entry_size_ - 4; }
  // The most entries whose bytes lie inside the node.
  size_t room() const { return (kKeyNodeSize - kKeyNodeEntries) / entry_size_; }

  int count() const { return bytes_[kCount]; }
  void set_count(int n) { bytes_[kCount] = static_cast<uint8_t>(n); }
  uint32_t next() const { return get_u32(&bytes_[kNext]); }
  uint32_t previous() const { return get_u32(&bytes_[kPrevious]); }
  uint32_t parent() const { return get_u32(&bytes_[kParent]); }
  void set_next(uint32_t n) { put_u32(&bytes_[kNext], n); }
  void set_previous(uint32_t n) { put_u32(&bytes_[kPrevious], n); }
  void set_parent(uint32_t n) { put_u32(&bytes_[kParent], n); }

  uint8_t* entry(int i) { return &bytes_[kKeyNodeEntries + static_cast<size_t>(i) * entry_size_]; }
  const uint8_t* entry(int i) const { return &bytes_[kKeyNodeEntries + static_cast<size_t>(i) * entry_size_]; }
  // The record number (leaf) or child node number (inner node) of an entry.
  uint32_t number(int i) const { return get_u32(entry(i)); }
  std::span<const uint8_t> value(int i) const { return {entry(i) + 4, key_length()}; }
  std::span<const uint8_t> last_value() const { return value(count() - 1); }
  void set_value(int i, std::span<const uint8_t> v) { std::memcpy(entry(i) + 4, v.data(), key_length()); }

  // Puts an entry at index i, shifting the following ones right (the caller checks the room).
  void insert(int i, uint32_t number, std::span<const uint8_t> v) {
    const int n = count();
    std::memmove(entry(i + 1), entry(i), static_cast<size_t>(n - i) * entry_size_);
    put_u32(entry(i), number);
    set_value(i, v);
    set_count(n + 1);
  }
  void append(uint32_t number, std::span<const uint8_t> v) { insert(count(), number, v); }
  // Removes the entry at index i, shifting the following ones left and clearing the freed slot.
  void remove(int i) {
    const int n = count();
    std::memmove(entry(i), entry(i + 1), static_cast<size_t>(n - i - 1) * entry_size_);
    std::memset(entry(n - 1), 0, entry_size_);
    set_count(n - 1);
  }
  // Index of the entry naming a child node, or -1.
  int find_child(uint32_t child) const {
    for (int i = 0; i < count(); ++i)
      if (number(i) == child) return i;
    return -1;
  }
  void clear() { bytes_.fill(0); }

 private:
  size_t entry_size_;
  std::array<uint8_t, kKeyNodeSize> bytes_;
};

// Order of two key values: unsigned bytes over the key length.
inline int compare_key_values(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const int c = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
// Order of two entries: key value, then record number.
inline int compare_entries(std::span<const uint8_t> a, uint32_t ra, std::span<const uint8_t> b, uint32_t rb) {
  if (int c = compare_key_values(a, b)) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

}  // namespace vd
