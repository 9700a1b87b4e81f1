#include "tools/valderon_db/import_adding.h"

#include <algorithm>
#include <chrono>

#include "app/files.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"
#include "tools/valderon_db/progress.h"

namespace vd::db {

namespace {

using Clock = std::chrono::steady_clock;

// How long a batch holds the set's header lock (its adds, then its keys' inserts and the writing
// out at its end): while another station has the set open about kSharedHold, which is as long
// as that station's statements wait; while none has about kAloneHold, looking every kLook cards
// whether one has opened the set meanwhile (which then waits once for the batch to end). The
// cards a batch takes follow from what the cards of the batches before cost, so that the bounds
// hold on a slow machine too: at most the cards read before it (kQueue) while another station
// has the set open, at most kAloneCards while none has, at least kFewest, and kFirst before
// anything is known.
constexpr auto kSharedHold = std::chrono::milliseconds(15), kAloneHold = std::chrono::milliseconds(300);
constexpr size_t kQueue = 2048, kAloneCards = 32768, kFewest = 16, kFirst = 64, kLook = 256;

// Whether the card in the buffers is equal in every field to a card of the index; the buffers
// hold it again afterwards.
bool is_duplicate(const CardIndex& index, const std::vector<Column>& columns, const PreparedRecord& card) {
  const std::vector<std::string> row = row_of(app::CARDS2, columns);
  bool found = false;
  for (const CardIndex::Entry& e : index.candidates(fingerprint(row))) {
    get(app::CARDS2, static_cast<int32_t>(e.record));
    if (error_code() == 0 && row_of(app::CARDS2, columns) == row) {
      found = true;
      break;
    }
  }
  store(app::CARDS2, card);
  return found;
}

}  // namespace

// Reads and converts rows into the free places of the queue; false when the file no longer
// reads as it did.
bool Adding::read_more() {
  for (; queued_ < queue_.size() && read_ < cards_; ++queued_) {
    const std::string where = "row " + std::to_string(read_ + 2);
    CsvRecord record;
    if (reader_.next(record) != CsvReader::Result::Record) {
      changed = where + " is not there";
      return false;
    }
    ++read_;
    const std::vector<std::string> refusals = columns_.read_row(app::CARDS2, record.fields, where, queue_[queued_]);
    if (!refusals.empty()) {
      changed = refusals.front();
      return false;
    }
  }
  return true;
}

// Adds the queued cards, reading on under the lock while nobody else has the set open, until the
// batch has taken limit cards or its time is up; false when an ADD failed.
bool Adding::add_queued(bool alone, size_t limit) {
  const std::vector<Column> all = columns_of(app::CARDS2.declaration);
  const Clock::time_point until = Clock::now() + (alone ? kAloneHold : kSharedHold);
  size_t in_batch = 0;
  for (;;) {
    size_t done = 0;
    bool stop = false;
    while (done < queued_ && in_batch < limit && !stop) {
      if (done % 16 == 0 && Clock::now() >= until) break;
      if (alone && ++in_batch % kLook == 0 && open_elsewhere(app::CARDS2)) stop = true;
      if (!alone) ++in_batch;
      const PreparedRecord& card = queue_[done++];
      store(app::CARDS2, card);
      if (!index_.empty() && is_duplicate(index_, all, card)) {
        ++duplicates;
        if (skip_duplicates_) continue;
      }
      add(app::CARDS2);
      if (const int e = error_code()) {
        failed = "ADD of the card of row " + std::to_string(read_ - queued_ + done + 1) + " failed: " +
                 std::to_string(e) + " " + error_text(e);
        return false;
      }
      progress_step(++added);
    }
    std::rotate(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(done),
                queue_.begin() + static_cast<std::ptrdiff_t>(queued_));
    queued_ -= done;
    batch_cards_ += done;
    if (!alone || stop || queued_ > 0 || read_ >= cards_ || in_batch >= limit || Clock::now() >= until ||
        !changed.empty())
      return true;
    if (!read_more() && queued_ == 0) return true;
  }
}

void Adding::run() {
  queue_.resize(kQueue);
  double ms_a_card = 0;  // what a card of the batches so far held the lock for (0: not known yet)
  while (changed.empty() && (queued_ > 0 || read_ < cards_)) {
    read_more();  // while the lock is free
    const Clock::time_point start = Clock::now();
    begin_batch(app::CARDS2);
    const bool alone = !open_elsewhere(app::CARDS2);
    const double hold = std::chrono::duration<double, std::milli>(alone ? kAloneHold : kSharedHold).count();
    const size_t limit = ms_a_card > 0 ? std::clamp(static_cast<size_t>(hold / ms_a_card), kFewest,
                                                    alone ? kAloneCards : kQueue)
                                       : kFirst;
    batch_cards_ = 0;
    const bool ok = add_queued(alone, limit);
    end_batch(app::CARDS2);
    if (!ok) return;
    if (batch_cards_ > 0) {
      const double held = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double now = held / static_cast<double>(batch_cards_);
      ms_a_card = ms_a_card > 0 ? (ms_a_card + now) / 2 : now;
    }
  }
}

}  // namespace vd::db
