// report --duplicates: the cards that are in the set more than once, that is with the same name,
// company, number and year (the texts compared as the keys compare them, without regard to case),
// each with the number of copies and their record numbers, in the order of the player's name. The
// set is open (shared). As an aligned table with the count at the end, or as CSV.
#pragma once

namespace vd::db {

// False when the reading failed (said on standard error); written tells whether the output could
// be written.
bool duplicates_report(bool csv, bool& written);

}  // namespace vd::db
