// `valderon-bench app [N]`: the card table, its locator, its paging and a change through the card
// form, run by the program's own procedures on the virtual console over N generated cards
// (default 100,000), each against SQLite doing the same reads and writes on the same cards in the
// same run, on the set shared as the program shares it. Prints each figure with its ratio ours /
// sqlite and the goals it is held to, entering the table with both sides' CPU time, and how the
// time of entering the table divides between the engine's reads and the table's own work. --busy
// K keeps K processes spinning meanwhile (entering the table is then held to 0.9 of SQLite).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/result_digest.h"
#include "bench/workloads.h"

namespace vd::bench {

int run_app_bench(uint64_t cards, int busy);

// The figures of one side.
struct AppFigures {
  double enter_s = 0;         // entering the table: the totals pass and the first page
  double enter_cpu_s = 0;     // the CPU time of the process meanwhile
  Latency locator, page_down, scroll, change;
  double scan_s = 0;          // ours: SET and NEXT over every card, nothing else
  double table_work_s = 0;    // ours: the totals pass's own work over every card, without reads
};

namespace app_side {
// Ours: CARD_TABLE on the virtual console over the set in the current directory.
AppFigures ours(const std::vector<std::string>& prefixes, size_t repeats);
// SQLite: the same reads and writes on cards.db.
AppFigures lite(const std::vector<std::string>& prefixes, size_t repeats);
// The cards each side holds (after the measures, whose changes both sides made alike).
ResultDigest ours_cards();
ResultDigest lite_cards();
}  // namespace app_side

}  // namespace vd::bench
