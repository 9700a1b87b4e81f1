// Our side of every workload: the card file set CARDS2 through the record statements, exactly as
// the program uses them.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/card_entry.h"
#include "app/files.h"
#include "bench/bench_process.h"
#include "bench/card_set.h"
#include "bench/workloads.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/files/file_statements.h"

namespace vd::bench::ours {

namespace {

using namespace vd::app;

// The record statements leave their outcome in error_code(), so this has to run straight after the
// statement it names, before the next one replaces the outcome. The throw ends the whole workload.
void check(const char* what) {
  if (error_code() != 0) throw std::runtime_error(std::string(what) + ": " + error_text());
}

// Cards carry amounts in whole cents while the record fields take reals: 1999 cents goes in as
// 19.99.
Value money(int64_t cents) { return Value::of_real(static_cast<double>(cents) / 100.0); }

// The card into the record and memo buffers.
void fill(const Card& c) {
  // Only the note lines this card has are set below, so whatever the buffers held from the card
  // before has to go first.
  CARDS2.clear();
  CARDS2.record.set(CAR_LASTNAME, Value::of_text(c.lastname));
  CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(c.firstname));
  CARDS2.record.set(CAR_COMPANY, Value::of_text(c.company));
  CARDS2.record.set(CAR_NUMBER, Value::of_text(c.number));
  CARDS2.record.set(CAR_YEAR, Value::of_long(c.year));
  CARDS2.record.set(CAR_PRICE, money(c.price_cents));
  CARDS2.record.set(CAR_VALUE, money(c.value_cents));
  CARDS2.record.set(CAR_SCANIMAGE, Value::of_text(c.scanimage));
  for (size_t line = 0; line < c.notes.size(); ++line) CARDS2.memo.set(CAR_NOTES, Value::of_text(c.notes[line]), line);
}

void open_set(bool shared) {
  if ((shared ? share(CARDS2) : vd::open(CARDS2)) != 0) throw std::runtime_error("SHARE/OPEN: " + error_text());
}

// CREATE opens the new set exclusively; a shared workload shares it as the program would.
void create_set(bool shared) {
  if (create(CARDS2) != 0) throw std::runtime_error("CREATE: " + error_text());
  if (shared) {
    // The exclusive opening made by CREATE has to end before the set can be opened shared.
    close(CARDS2);
    open_set(true);
  }
}

KeyRef name_key() { return key_of(CARDS2, CAR_NAME_KEY); }

}  // namespace

// Adds all n cards under one deferred commit. The clock starts after the set is created and stops
// before it is closed, so neither counts; generating the cards does.
Load bulk_load(uint64_t n, bool shared) {
  create_set(shared);
  const Stopwatch w;
  vd::defer_commits(true);
  for (uint64_t i = 0; i < n; ++i) {
    fill(make_card(i, n));
    add(CARDS2);
    check("ADD");
  }
  // The commit is timed by itself but also lies inside l.all, so commit_seconds is a share of the
  // total and must not be added to it.
  const double committing = now_seconds();
  vd::commit_deferred();
  vd::defer_commits(false);
  Load l;
  l.all = w.stop();
  l.commit_seconds = now_seconds() - committing;
  close(CARDS2);
  return l;
}

// Commits are not deferred here, unlike in bulk_load. Only count cards are added; n merely tells
// make_card the size of the set they are drawn from.
Measured durable_add(uint64_t n, uint64_t count, bool shared) {
  create_set(shared);
  const Stopwatch w;
  for (uint64_t i = 0; i < count; ++i) {
    fill(make_card(i, n));
    add(CARDS2);
    check("ADD");
  }
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

Measured durable_add_loaded(uint64_t n, uint64_t count, bool shared) {
  open_set(shared);
  const Stopwatch w;
  for (uint64_t i = 0; i < count; ++i) {
    // Numbering goes on after the n cards of bulk_load, in a set taken as twice as large: with n =
    // 1000 the first card added is number 1000 of 2000. Keep count at or below n so that the
    // number stays inside that set.
    fill(make_card(n + i, 2 * n));
    add(CARDS2);
    check("ADD");
  }
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

double read_files_whole() {
  std::vector<char> buffer(1 << 20);
  const double start = now_seconds();
  for (const char* name : {"CARDS2.DAT", "CARDS2.MEM"}) {
    std::FILE* f = std::fopen(name, "rb");
    if (!f) throw std::runtime_error(std::string("cannot read ") + name);
    // A short read ends the loop: a file of 2.5 MiB takes two full reads and one of half a buffer.
    // The bytes are dropped, as only the time matters.
    while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
    }
    std::fclose(f);
  }
  return now_seconds() - start;
}

Measured rebuild() {
  open_set(false);
  const Stopwatch w;
  build(CARDS2);
  check("BUILD");
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

Measured ordered_walk(uint64_t& cards, bool shared) {
  open_set(shared);
  cards = 0;
  const Stopwatch w;
  set(name_key());
  // Any error ends the walk just as the end of the set does, so the count handed back is what
  // shows whether every card was visited.
  for (next(CARDS2); error_code() == 0; next(CARDS2)) ++cards;
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

Latency locator(const std::vector<std::string>& prefixes, bool shared) {
  open_set(shared);
  std::vector<double> times;
  times.reserve(prefixes.size());
  for (const std::string& prefix : prefixes) {
    const double start = now_seconds();
    // The other parts of the key stay cleared, so the starting position depends on the prefix
    // alone and not on the row read last.
    CARDS2.clear();
    CARDS2.record.set(CAR_LASTNAME, Value::of_text(prefix));
    set(name_key(), name_key());
    // A prefix near the end of the key order may have fewer than six rows after it; the shorter
    // lookup is still timed.
    for (int row = 0; row < 6; ++row) {
      next(CARDS2);
      if (error_code() != 0) break;
    }
    times.push_back(now_seconds() - start);
  }
  close(CARDS2);
  return latency_of(std::move(times));
}

Measured totals(double& sum, bool shared) {
  open_set(shared);
  sum = 0;
  const Stopwatch w;
  set(CARDS2);
  // The value as the card table's totals take it from the record (CardEntry::value_of_record).
  for (next(CARDS2); error_code() == 0; next(CARDS2)) sum += CardEntry::value_of_record();
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

// The fixed seed draws the same records and values on each call with the same n and puts. Changes
// come before deletions, since a record drawn at random might otherwise be one already erased.
// Record numbers start at 1, hence the 1 added to the draw.
Measured change_and_delete(uint64_t n, size_t puts, const std::vector<uint32_t>& targets, bool shared) {
  open_set(shared);
  Random r(kSeed + 9);
  const Stopwatch w;
  vd::defer_commits(true);
  for (size_t i = 0; i < puts; ++i) {
    get(CARDS2, static_cast<int32_t>(1 + r.below(n)));
    check("GET");
    CARDS2.record.set(CAR_VALUE, money(static_cast<int64_t>(1 + r.below(9'999'999))));
    put(CARDS2);
    check("PUT");
  }
  for (uint32_t record : targets) {
    get(CARDS2, static_cast<int32_t>(record));
    check("GET");
    erase(CARDS2);
    check("DELETE");
  }
  vd::commit_deferred();
  vd::defer_commits(false);
  const Measured m = w.stop();
  close(CARDS2);
  return m;
}

// Each station number seeds its own sequence. The clock is looked at once per round of four GETs
// and, with_puts, one PUT, so a station overruns its time by at most one round.
uint64_t station_mix(uint64_t n, bool shared, bool with_puts, int station, double seconds) {
  open_set(shared);
  Random r(kSeed + 100 + static_cast<uint64_t>(station));
  uint64_t statements = 0;
  const double end = now_seconds() + seconds;
  while (now_seconds() < end) {
    for (int burst = 0; burst < 4; ++burst) {
      // Making a loaded card again from its number yields key values that are in the set, so a
      // failing GET is an error and not a miss.
      const Card c = make_card(r.below(n), n);
      CARDS2.clear();
      CARDS2.record.set(CAR_LASTNAME, Value::of_text(c.lastname));
      CARDS2.record.set(CAR_FIRSTNAME, Value::of_text(c.firstname));
      CARDS2.record.set(CAR_YEAR, Value::of_long(c.year));
      get(CARDS2, name_key());
      check("GET");
      ++statements;
    }
    if (with_puts) {
      // The change goes to the card that the last GET of the burst left in the record buffer.
      CARDS2.record.set(CAR_VALUE, money(static_cast<int64_t>(1 + r.below(9'999'999))));
      put(CARDS2);
      check("PUT");
      ++statements;
    }
  }
  close(CARDS2);
  return statements;
}

}  // namespace vd::bench::ours
