// How far a long command has come: the cards it has gone through. While standard error is a
// terminal the figures are shown there as the command goes (cards done of all, cards a second,
// on one line that is rewritten); otherwise nothing is shown. When the disk fills, the message
// says how far the command came.
#pragma once

#include <cstdint>
#include <string>

namespace vd::db {

// A command begins: what it does to the cards ("imported", "read"), and how many there are (0:
// not known beforehand; the cards done are shown alone).
void progress_start(const char* verb, uint64_t total);
void progress_step(uint64_t done);
// The line on the terminal is cleared.
void progress_end();
// "1,234 cards were imported before it filled", or empty when no command counted.
std::string progress_note();

// 1234567 as "1,234,567".
std::string with_commas(uint64_t n);

}  // namespace vd::db
