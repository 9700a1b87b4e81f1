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

// A batch adds at most the cards read before it (kQueue) while another station has the set open,
// for at most kShared; its keys' inserts and the writing out at its end take some ten
// milliseconds more, and that is as long as the other station waits. While none has the set
// open, a batch reads on and adds up to kAloneCards cards for at most kAlone, looking every
// kLook cards whether one has opened the set meanwhile (which then waits for the batch's end,
// a third of a second at most, once).
constexpr size_t kQueue = 2048, kAloneCards = 32768, kLook = 256;
constexpr auto kShared = std::chrono::milliseconds(6), kAlone = std::chrono::milliseconds(100);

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

// Adds the queued cards within the batch's bounds; false when an ADD failed.
bool Adding::add_queued(bool alone) {
  const std::vector<Column> all = columns_of(app::CARDS2.declaration);
  const Clock::time_point until = Clock::now() + (alone ? kAlone : kShared);
  size_t in_batch = 0;
  for (;;) {
    size_t done = 0;
    bool stop = false;
    while (done < queued_ && !stop) {
      if (done % 16 == 0 && Clock::now() >= until) break;
      if (alone && ++in_batch % kLook == 0 && open_elsewhere(app::CARDS2)) stop = true;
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
    // Nobody else has the set open: the batch reads on under the lock while its bounds allow.
    if (!alone || stop || queued_ > 0 || read_ >= cards_ || in_batch >= kAloneCards || Clock::now() >= until ||
        !changed.empty())
      return true;
    if (!read_more() && queued_ == 0) return true;
  }
}

void Adding::run() {
  queue_.resize(kQueue);
  while (changed.empty() && (queued_ > 0 || read_ < cards_)) {
    read_more();  // while the lock is free
    begin_batch(app::CARDS2);
    const bool ok = add_queued(!open_elsewhere(app::CARDS2));
    end_batch(app::CARDS2);
    if (!ok) return;
  }
}

}  // namespace vd::db
