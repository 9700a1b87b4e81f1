/*
 * Folds a 64-bit hash of each item into a running 52-bit digest, by multiply and xor where order
 * matters and by a sum where it does not.
 */
#include "bench/result_digest.h"

namespace vd::bench {

namespace {

constexpr uint64_t kMask = (uint64_t{1} << 52) - 1;

uint64_t hash_of(std::string_view s) {  // FNV-1a
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

void ResultDigest::add_in_order(std::string_view item) {
  ++count;
  digest = ((digest * 1000003) ^ hash_of(item)) & kMask;
}

void ResultDigest::add_unordered(std::string_view item) {
  ++count;
  // A sum, not an xor, so that an item met twice does not cancel itself out.
  digest = (digest + hash_of(item)) & kMask;
}

ResultDigest ResultDigest::from_figures(double count, double digest) {
  return {static_cast<uint64_t>(count), static_cast<uint64_t>(digest)};
}

}  // namespace vd::bench
