// The reading of the card set by find and report, through the record statements of a station
// that shares the set: SET, then NEXT until the order ends or the caller has seen enough. While
// standard error is a terminal, a pass over the whole set shows how far it has come.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/files/file_statements.h"

namespace vd::db {

// Called with the card in the buffers; false ends the pass.
using CardVisit = std::function<bool()>;

// The order and position are chosen (a SET was made); NEXT until visit says no or the order
// ends. False, after saying why on standard error, when a NEXT failed otherwise than at the end.
// whole: the pass goes through every card (its progress counts them of all).
bool read_cards(DeclaredFile& file, bool whole, const CardVisit& visit);
// Every card in record-number order.
bool read_every_card(DeclaredFile& file, const CardVisit& visit);
// Every card in the order of a key (which leaves out the cards whose key components are all
// blank or zero); cards counts the cards read.
bool read_in_key_order(DeclaredFile& file, size_t key, uint64_t& cards, const CardVisit& visit);
// The cards a key leaves out, in record-number order: read only when the set has more cards
// than a walk of the key found (`found`).
bool read_left_out(DeclaredFile& file, size_t key, uint64_t found, const CardVisit& visit);

}  // namespace vd::db
