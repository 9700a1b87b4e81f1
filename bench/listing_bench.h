// `valderon-bench listing [N]`: a printed listing (LASTN_RPT, the printer a file) and the text
// export (CONVERT_ASC) of a generated set of N cards (default 1,000,000), each against the ordered
// walk of the same cards that both make: SET of the name key, then EOF and NEXT to the end, on the
// set opened shared as the program has it. Every side runs in a child process of its own on the
// same loaded set, three times, each time after a walk; the fastest of each counts. Prints `name: seconds / walk seconds = ratio` with the goal (1.5) and the
// peak memory of each side. Last, the text export with its screen on a terminal (a
// pseudo-terminal read by a thread) against the same export on the virtual console beside the
// same terminal, five runs of each, with the CPU time of each and the bytes the terminal got:
// what showing the screen during the work costs.
// 0 when every side ran.
#pragma once

#include <cstdint>

namespace vd::bench {

int run_listing_bench(uint64_t cards);

}  // namespace vd::bench
