/*
 * Rows become 64-bit prints that add collects, seal sorts and candidates finds by binary search,
 * so an add after seal needs another seal before the next lookup.
 */
#include "tools/valderon_db/card_index.h"

#include <algorithm>

namespace vd::db {

uint64_t fingerprint(const std::vector<std::string>& row) {
  // FNV-1a over each text and its length, then a final mix so that nearby rows spread.
  uint64_t h = 0xCBF29CE484222325ULL;
  auto eat = [&h](unsigned char b) {
    h ^= b;
    h *= 0x100000001B3ULL;
  };
  for (const std::string& text : row) {
    for (char c : text) eat(static_cast<unsigned char>(c));
    // The length closes each text, so the rows "ab", "c" and "a", "bc" feed different bytes.
    for (int shift = 0; shift < 32; shift += 8) eat(static_cast<unsigned char>(text.size() >> shift));
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

void CardIndex::seal() {
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.print != b.print ? a.print < b.print : a.record < b.record; });
}

std::span<const CardIndex::Entry> CardIndex::candidates(uint64_t print) const {
  const auto less = [](const Entry& e, uint64_t p) { return e.print < p; };
  const auto from = std::lower_bound(entries_.begin(), entries_.end(), print, less);
  // The span points into entries_, so a later add can leave it dangling.
  auto to = from;
  while (to != entries_.end() && to->print == print) ++to;
  return {from, to};
}

}  // namespace vd::db
