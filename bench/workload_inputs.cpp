// The inputs both sides of a workload share, made from the fixed seed.
#include <algorithm>
#include <numeric>

#include "bench/card_set.h"
#include "bench/workloads.h"

namespace vd::bench {

std::vector<std::string> locator_prefixes(uint64_t n, size_t count, uint64_t stream) {
  Random r(kSeed + stream);
  std::vector<std::string> prefixes;
  prefixes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string name = make_card(r.below(n), n).lastname;
    prefixes.push_back(name.substr(0, 1 + r.below(std::min<size_t>(4, name.size()))));
  }
  return prefixes;
}

std::vector<uint32_t> delete_targets(uint64_t n, size_t count) {
  // k -> (a k + b) mod n with a prime to n visits distinct records without a table of n.
  count = std::min<size_t>(count, n);
  uint64_t a = 2'654'435'761ULL % n;
  while (a == 0 || std::gcd(a, n) != 1) a = (a + 1) % n;
  const uint64_t b = Random(kSeed + 7).below(n);
  std::vector<uint32_t> targets(count);
  for (size_t k = 0; k < count; ++k) targets[k] = static_cast<uint32_t>((a * k + b) % n + 1);
  return targets;
}

Latency latency_of(std::vector<double> seconds) {
  if (seconds.empty()) return {};
  std::sort(seconds.begin(), seconds.end());
  const auto at = [&](double q) { return seconds[std::min(seconds.size() - 1, static_cast<size_t>(q * static_cast<double>(seconds.size())))] * 1e6; };
  return {at(0.5), at(0.99)};
}

}  // namespace vd::bench
