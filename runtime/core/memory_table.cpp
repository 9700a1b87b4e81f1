/*
 * Keeps the entries as byte strings in a vector and moves them to and from one entry buffer. Each
 * statement starts with begin(), except free(), and leaves behind a posted error, a state, a
 * 1-based position and perhaps a current entry. That state decides whether a later put or remove
 * may touch the current entry. The keyed statements search by halving, so they need the list in
 * ascending order of the same field, from sort() or from adding by that field. Every reservation
 * of conventional memory has a matching release.
 */
#include "runtime/core/memory_table.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/memory.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/core/national.h"

namespace vd {

namespace {

const char* as_chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
const uint8_t* as_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

template <typename T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

double real_at(const uint8_t* p) {
  // The bits are copied through an integer because the field may lie at any address in the entry,
  // where reading a double directly would not be allowed.
  const uint64_t bits = get_u64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

int MemoryTable::compare_field(size_t field, const uint8_t* a, const uint8_t* b) const {
  const FieldDef& f = buffer_.def(field);
  a += f.offset;
  b += f.offset;
  switch (f.shape.type) {
    case Type::Byte: return three_way(a[0], b[0]);
    case Type::Short: return three_way(get_i16(a), get_i16(b));
    case Type::Long: return three_way(get_i32(a), get_i32(b));
    case Type::Real: return three_way(real_at(a), real_at(b));
    case Type::Decimal: {
      const bool na = a[0] & 0x80, nb = b[0] & 0x80;
      // The top bit of the first byte is the sign, so different signs settle the order without
      // looking at digits.
      if (na != nb) return na ? -1 : 1;
      // Same sign: the digits as bytes (sign bit aside), the order reversed for two negatives.
      int m = three_way(a[0] & 0x7F, b[0] & 0x7F);
      for (size_t i = 1; m == 0 && i < f.shape.length; ++i) m = three_way(a[i], b[i]);
      // For -5 and -3 the digits compare as 1, and the reversal gives -1, so -5 sorts first.
      return na ? -m : m;
    }
    default: {
      const NationalBlock& nb = national_block();
      for (size_t i = 0; i < f.shape.length; ++i) {
        const uint8_t x = nb.weight(a[i]), y = nb.weight(b[i]);
        if (x != y) return x < y ? -1 : 1;
      }
      return 0;
    }
  }
}

bool MemoryTable::begin() {
  clear_error();
  // The list, once made, stays until free(), so its control block is reserved once.
  if (list_) return true;
  if (!platform::conventional_memory().reserve(kListOverhead)) {
    post_error(err::kInsufficientMemory);
    return false;
  }
  list_.emplace();
  return true;
}

void MemoryTable::none() {
  current_.reset();
  position_ = 0;
}

// Finds the first entry whose field is not less than the buffer's, or the list size when there is
// none. With 10, 20, 20, 30 and 20 in the buffer, hi goes 4, 2, 1, then lo becomes 1 and index 1
// is returned.
size_t MemoryTable::lower_bound(size_t field) const {
  size_t lo = 0, hi = list_->size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (compare_field(field, as_bytes((*list_)[mid]), buffer_.data()) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool MemoryTable::insert_at(size_t index) {
  // The count is tested before memory is reserved, so a full table takes nothing. A failure leaves
  // the list, position and current entry as they were.
  if (list_->size() >= kMaxEntries ||
      !platform::conventional_memory().reserve(buffer_.length() + kEntryOverhead)) {
    post_error(err::kInsufficientMemory);
    state_ = kAddFailed;
    return false;
  }
  list_->insert(list_->begin() + static_cast<long>(index), std::string(as_chars(buffer_.data()), buffer_.length()));
  current_ = index;
  position_ = static_cast<long>(index) + 1;
  state_ = kAdded;
  return true;
}

void MemoryTable::add() {
  if (begin()) insert_at(list_->size());
}

void MemoryTable::add(long n) {
  if (!begin()) return;
  // With 4 entries, n = 2 inserts at index 1 and moves the old entry 2 to place 3; n = 0 or n = 5
  // appends.
  const bool inside = n >= 1 && n <= records();
  insert_at(inside ? static_cast<size_t>(n - 1) : list_->size());
}

void MemoryTable::add_by(size_t field) {
  if (!begin()) return;
  size_t at = lower_bound(field);
  while (at < list_->size() && compare_field(field, as_bytes((*list_)[at]), buffer_.data()) == 0) ++at;
  insert_at(at);
}

void MemoryTable::get(long n) {
  if (!begin()) return;
  if (n < 1 || n > records()) {
    post_error(err::kEntryNotFound);
    current_.reset();
    position_ = 1;
    state_ = kGetFailed;
    return;
  }
  const std::string& entry = (*list_)[static_cast<size_t>(n - 1)];
  std::memcpy(buffer_.data(), entry.data(), entry.size());
  current_ = static_cast<size_t>(n - 1);
  position_ = n;
  state_ = kGot;
}

void MemoryTable::get_by(size_t field) {
  if (!begin()) return;
  const size_t at = lower_bound(field);
  if (at == list_->size()) {
    post_error(err::kEntryNotAvailable);
    none();
    state_ = kGetFailed;
    return;
  }
  // The place is recorded before the equality test, so after a miss the position still names the
  // first greater entry. The failed state keeps put() and remove() away from it, and the buffer is
  // unchanged.
  current_ = at;
  position_ = static_cast<long>(at) + 1;
  const std::string& entry = (*list_)[at];
  if (compare_field(field, as_bytes(entry), buffer_.data()) != 0) {
    post_error(err::kEntryNotFound);
    state_ = kGetFailed;
    return;
  }
  std::memcpy(buffer_.data(), entry.data(), entry.size());
  state_ = kGot;
}

void MemoryTable::put() {
  if (!begin()) return;
  // kPut is accepted too, so the same entry can be written several times in a row.
  if ((state_ != kGot && state_ != kAdded && state_ != kPut) || !current_) {
    post_error(err::kEntryNotAvailable);
    return;
  }
  (*list_)[*current_].assign(as_chars(buffer_.data()), buffer_.length());
  state_ = kPut;
}

void MemoryTable::remove() {
  if (!begin()) return;
  // kPut is not accepted here: after put() the entry must be read again before it can be removed.
  if ((state_ == kGot || state_ == kAdded) && current_) {
    list_->erase(list_->begin() + static_cast<long>(*current_));
    platform::conventional_memory().release(buffer_.length() + kEntryOverhead);
  } else {
    post_error(err::kEntryNotAvailable);
  }
  none();
  state_ = kDeleted;
}

void MemoryTable::free() {
  clear_error();
  if (list_) {
    // This mirrors what begin() and insert_at() reserved: 3 entries of 20 bytes give 3 x 24 + 16 =
    // 88.
    platform::conventional_memory().release(list_->size() * (buffer_.length() + kEntryOverhead) + kListOverhead);
    list_.reset();
  }
  none();
  state_ = kFresh;
}

void MemoryTable::sort(size_t field) {
  if (!begin()) return;
  std::vector<std::string>& v = *list_;
  auto less = [&](const std::string& a, const std::string& b) {
    return compare_field(field, as_bytes(a), as_bytes(b)) < 0;
  };
  // Quicksort on the middle element; partitions of 50 entries or fewer are finished by insertion.
  auto insertion = [&](long lo, long hi) {
    for (long i = lo + 1; i <= hi; ++i)
      for (long j = i; j > lo && less(v[static_cast<size_t>(j)], v[static_cast<size_t>(j - 1)]); --j)
        std::swap(v[static_cast<size_t>(j)], v[static_cast<size_t>(j - 1)]);
  };
  // Ranges wait on this list instead of in recursive calls. An empty table starts as 0..-1, which
  // the insertion step leaves alone.
  std::vector<std::pair<long, long>> pending{{0, static_cast<long>(v.size()) - 1}};
  while (!pending.empty()) {
    auto [lo, hi] = pending.back();
    pending.pop_back();
    if (hi - lo + 1 <= 50) {
      insertion(lo, hi);
      continue;
    }
    // The pivot must be a copy, because the swaps below can move the element it came from.
    const std::string pivot = v[static_cast<size_t>(lo + (hi - lo) / 2)];
    long i = lo, j = hi;
    while (i <= j) {
      while (less(v[static_cast<size_t>(i)], pivot)) ++i;
      while (less(pivot, v[static_cast<size_t>(j)])) --j;
      // Both indexes move on after a swap, even between equal entries, so the loop always ends.
      if (i <= j) std::swap(v[static_cast<size_t>(i++)], v[static_cast<size_t>(j--)]);
    }
    if (lo < j) pending.emplace_back(lo, j);
    if (i < hi) pending.emplace_back(i, hi);
  }
  // Sorting moves entries, so an index kept from before could name a different one.
  none();
  state_ = kSorted;
}

}  // namespace vd
