// The cards a set holds, by a fingerprint of their values as export writes them (every column,
// notes included), so that an import can find a card equal in every field to one of them without
// holding the cards: 16 bytes a card. A fingerprint names candidates; the caller compares the
// cards themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vd::db {

// A 64-bit fingerprint of a row of texts (each text and where it ends count).
uint64_t fingerprint(const std::vector<std::string>& row);

class CardIndex {
 public:
  struct Entry {
    uint64_t print;
    uint32_t record;
  };
  void add(uint64_t print, uint32_t record) { entries_.push_back({print, record}); }
  // Sorts what was added; lookups follow.
  void seal();
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // The records whose cards have this fingerprint.
  std::span<const Entry> candidates(uint64_t print) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace vd::db
