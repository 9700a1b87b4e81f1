// What a benchmark side's results come to, so that the two sides of a measure can be compared and
// a side that measured fast by doing something else is caught: a count and a digest of what it
// read or wrote, each exact in a double (the figures a child sends back are doubles).
#pragma once

#include <cstdint>
#include <string_view>

namespace vd::bench {

struct ResultDigest {
  uint64_t count = 0;
  uint64_t digest = 0;  // 52 bits

  // In order: the same items in another order give another digest.
  void add_in_order(std::string_view item);
  // In any order: only which items, and how often, count.
  void add_unordered(std::string_view item);

  double count_figure() const { return static_cast<double>(count); }
  double digest_figure() const { return static_cast<double>(digest); }
  static ResultDigest from_figures(double count, double digest);
  friend bool operator==(const ResultDigest&, const ResultDigest&) = default;
};

}  // namespace vd::bench
