/*
 * Each pass sets an order and hands the cards to a visitor through one shared NEXT loop. A key
 * walk counts its cards, and that count tells the pass over the left-out cards whether it has to
 * read at all.
 */
#include "tools/valderon_db/card_passes.h"

#include <cstdio>

#include "runtime/core/errors.h"
#include "runtime/files/key_value.h"
#include "tools/valderon_db/progress.h"

namespace vd::db {

bool read_cards(DeclaredFile& file, bool whole, const CardVisit& visit) {
  progress_start("read", whole ? static_cast<uint64_t>(records(file)) : 0);
  uint64_t done = 0;
  bool more = true;
  while (more) {
    next(file);
    if (error_code() != 0) break;
    progress_step(++done);
    more = visit();
  }
  progress_end();
  const int code = error_code();
  // more is still true here only when NEXT set an error; a visitor that ended the pass returns
  // true.
  if (more && code != err::kRecordNotAvailable && code != 0) {
    std::fprintf(stderr, "valderon-db: reading the cards stopped: %d %s\n", code, error_text().c_str());
    return false;
  }
  return true;
}

bool read_every_card(DeclaredFile& file, const CardVisit& visit) {
  set(file);
  return read_cards(file, true, visit);
}

bool read_in_key_order(DeclaredFile& file, size_t key, uint64_t& cards, const CardVisit& visit) {
  set(key_of(file, key));
  cards = 0;
  return read_cards(file, true, [&] {
    // Counted before the visit, so the card that ends the walk is included.
    ++cards;
    return visit();
  });
}

bool read_left_out(DeclaredFile& file, size_t key, uint64_t found, const CardVisit& visit) {
  if (static_cast<uint64_t>(records(file)) <= found) return true;
  const FileDeclaration& d = file.declaration;
  KeyValue value(key_length(d, d.keys[key]));
  return read_every_card(file, [&] {
    build_key_value(d, d.keys[key], file.record.data(), value.data());
    // A card the key holds is passed over without a visit.
    return key_value_is_null(d, d.keys[key], value) ? visit() : true;
  });
}

}  // namespace vd::db
