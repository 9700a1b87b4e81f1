// The measured workloads, one function per side. Each runs inside the child process of its
// workload, in a directory of its own (the current one), and returns its figures: seconds unless
// said otherwise. The engine side works on the card file set CARDS2; the SQLite side on cards.db.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vd::bench {

// The locator's prefixes: count random last-name prefixes (1 to 4 characters) of an n-card set.
// Last-name prefixes of 1 to 4 letters of cards in the set; another stream gives other ones.
std::vector<std::string> locator_prefixes(uint64_t n, size_t count, uint64_t stream = 5);
// The records the change and delete workload deletes: count distinct numbers in 1..n.
std::vector<uint32_t> delete_targets(uint64_t n, size_t count);
// Median and 99th percentile of latencies (seconds), in microseconds.
struct Latency {
  double median_us = 0, p99_us = 0;
};
Latency latency_of(std::vector<double> seconds);

namespace ours {
struct Load {
  double seconds = 0, commit_seconds = 0;
};
// Creates the set and adds cards 0..n-1 of an n-card set; commits deferred to one at the end.
Load bulk_load(uint64_t n);
// Creates an empty set and adds count cards, each committed as ADD commits it.
double durable_add(uint64_t n, uint64_t count);
// The same into the loaded set (cards n.. of a 2n-card pool).
double durable_add_loaded(uint64_t n, uint64_t count);
// Seconds to read CARDS2.DAT and CARDS2.MEM whole (from the page cache after the pass).
double read_files_whole();
// BUILD of every key of the existing set.
double rebuild();
// Every card in CAR:NAME_KEY order; cards read.
double ordered_walk(uint64_t& cards);
Latency locator(const std::vector<std::string>& prefixes);
// Every card in physical order, summing the value.
double totals(double& sum);
// puts random PUTs of the value, then a DELETE of every target; one commit at the end.
double change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets);
// Statements (GET by name key, and a PUT of the value after every fourth) for `seconds` on the
// set opened shared or exclusively; the statements done.
uint64_t station_mix(uint64_t n, bool shared, bool with_puts, int station, double seconds);
}  // namespace ours

namespace lite {
struct Load {
  double seconds = 0;
};
// Inserts cards 0..n-1 in one transaction, synchronous OFF; with_indexes makes the three
// indexes first (without, the rebuild workload makes them later).
Load bulk_load(uint64_t n, bool with_indexes);
// Autocommit inserts of count cards, synchronous FULL, journal DELETE or WAL.
double durable_add(uint64_t n, uint64_t count, bool wal);
// The same (journal DELETE) into the loaded table with its indexes.
double durable_add_loaded(uint64_t n, uint64_t count);
// The three indexes over the loaded table.
double create_indexes();
double ordered_walk(uint64_t& cards);
Latency locator(const std::vector<std::string>& prefixes);
double totals(double& sum);
double change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets);
std::string version();
}  // namespace lite

}  // namespace vd::bench
