// The measured workloads, one function per side. Each runs inside the child process of its
// workload, in a directory of its own (the current one), and returns what it took: wall seconds
// and the CPU seconds of the whole process over the same span (bench_process.h). The engine side
// works on the card file set CARDS2, opened shared as the program opens it unless `shared` is
// false (a file opened exclusively, as a program that has the set to itself would); the SQLite
// side on cards.db.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_process.h"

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
  Measured all;
  double commit_seconds = 0;
};
// Creates the set and adds cards 0..n-1 of an n-card set; commits deferred to one at the end.
Load bulk_load(uint64_t n, bool shared);
// Creates an empty set and adds count cards, each committed as ADD commits it.
Measured durable_add(uint64_t n, uint64_t count, bool shared);
// The same into the loaded set (cards n.. of a 2n-card pool).
Measured durable_add_loaded(uint64_t n, uint64_t count, bool shared);
// Seconds to read CARDS2.DAT and CARDS2.MEM whole (from the page cache after the pass).
double read_files_whole();
// BUILD of every key of the existing set (BUILD needs the files to itself).
Measured rebuild();
// Every card in CAR:NAME_KEY order; cards read.
Measured ordered_walk(uint64_t& cards, bool shared);
Latency locator(const std::vector<std::string>& prefixes, bool shared);
// Every card in physical order, summing the value.
Measured totals(double& sum, bool shared);
// puts random PUTs of the value, then a DELETE of every target; one commit at the end.
Measured change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets, bool shared);
// Statements (GET by name key, and a PUT of the value after every fourth) for `seconds` on the
// set opened shared or exclusively; the statements done.
uint64_t station_mix(uint64_t n, bool shared, bool with_puts, int station, double seconds);

// The program's own passes on the set shared as the program shares it (program_passes.cpp).
// Entering the card table: its totals pass as CARD_TABLE makes it (SET of the file, then EOF and
// NEXT to the end, each card's value taken as the table takes it); the sum and the count.
Measured table_entry(double& sum, uint64_t& count);
// A procedure of the program run on the shared set (LASTN_RPT with the printer a file,
// CONVERT_ASC, CONVERT_DBF); bytes is the size of what it wrote to output.
Measured procedure(const char* name, const std::string& output, uint64_t& bytes);
}  // namespace ours

namespace lite {
struct Load {
  Measured all;
};
// Inserts cards 0..n-1 in one transaction, synchronous OFF; with_indexes makes the three
// indexes first (without, the rebuild workload makes them later).
Load bulk_load(uint64_t n, bool with_indexes);
// Autocommit inserts of count cards, synchronous FULL, journal DELETE or WAL.
Measured durable_add(uint64_t n, uint64_t count, bool wal);
// The same (journal DELETE) into the loaded table with its indexes.
Measured durable_add_loaded(uint64_t n, uint64_t count);
// The three indexes over the loaded table.
Measured create_indexes();
Measured ordered_walk(uint64_t& cards);
Latency locator(const std::vector<std::string>& prefixes);
Measured totals(double& sum);
Measured change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets);
std::string version();

// The SQLite statements that do the work of the program's passes (sqlite_passes.cpp), each
// writing its lines to path as the program's pass writes its file; bytes is what it wrote.
// SELECT sum(value), count(*): the card table's totals.
Measured sum_and_count(double& sum, uint64_t& count);
// Every column in name order, each row written as a line of the listing's columns.
Measured listing_lines(const std::string& path, uint64_t& bytes);
// The text export's columns in name order, as fixed-width lines.
Measured text_lines(const std::string& path, uint64_t& bytes);
// The dBASE export's fields in name order, as the records of a dBASE III file.
Measured dbase_records(const std::string& path, uint64_t& bytes);
// Every card in id order as a CSV line (valderon-db export's columns).
Measured csv_export(const std::string& path, uint64_t& bytes);
}  // namespace lite

}  // namespace vd::bench
