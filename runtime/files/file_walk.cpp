// Sequential access: SET chooses the order and the starting position; NEXT and PREVIOUS read the
// next or previous live record of the order; SKIP moves without reading.
#include "runtime/core/errors.h"
#include "runtime/core/stop.h"
#include "platform/work_lane.h"
#include "runtime/files/file_control.h"
#include "runtime/files/memo_file.h"

namespace vd {

namespace {

// The first 24 entries a walk takes after a SET are only counted; asking begins with the 25th, so
// a brief look causes no reads that nobody uses.
constexpr uint32_t kShortLook = 24;

// A walk forward in key order through a file opened exclusively, longer than a look at a few
// cards (a locator's, a page's): on entering a leaf, the records
// of its entries after the walk's (unless asked already) and those of the next leaf are asked to
// be read ahead, with their memo blocks, so they are read by the time the walk gets there.
void ask_ahead(FileControl& f, KeyFile& key, const KeyPosition& pos) {
  DataFile& d = f.data;
  if (f.walked < kShortLook) {
    ++f.walked;
    return;
  }
  // What was asked and then dropped (a write) is asked again.
  if (d.records_ahead && d.records_ahead->drops() != f.ahead_drops) {
    // Zeroing both marks makes the leaf the walk stands in count as new, so its remaining records
    // are asked for again even though the walk has not moved to another leaf.
    f.ahead_drops = d.records_ahead->drops();
    f.ahead_leaf = f.ahead_through = 0;
  }
  // Within one leaf the work is done once, on the first entry that gets here. A shared file is
  // left out because another station could change a record after its bytes were read ahead.
  if (!d.alone || f.shared() || pos.node == f.ahead_leaf || !read_ahead_threads() || !platform::WorkLane::worth_it())
    return;
  f.ahead_leaf = pos.node;
  // Room for two batches of at most 32: the rest of this leaf and the start of the next.
  uint32_t records[64];
  uint32_t next = 0;
  size_t n = 0;
  // On entering leaf A the walk asks for the rest of A and for B, and ahead_through becomes B. On
  // entering B it finds B already asked, so the call with a limit of 0 only fetches the number of
  // the leaf after it, and C alone is asked. The entry at pos.index is left out because the caller
  // reads it right away.
  if (pos.node != f.ahead_through) n = key.leaf_records(pos.node, pos.index + 1, records, 32, next);
  else key.leaf_records(pos.node, 0, records, 0, next);
  f.ahead_through = pos.node;
  if (next != 0) {
    uint32_t after = 0;
    n += key.leaf_records(next, 0, records + n, 32, after);
    f.ahead_through = next;
  }
  if (n == 0) return;
  if (!d.records_ahead) d.records_ahead = std::make_unique<RecordAhead>();
  d.window.serve_from(d.records_ahead.get(), false);
  d.memo.window.serve_from(d.records_ahead.get(), true);
  RecordAhead::Layout layout;
  layout.data_offset = d.header.data_offset;
  // The step from record to record comes from the file's own header, while the bytes wanted of
  // each come from the declaration.
  layout.stride = d.header.record_length;
  layout.slot = kRecordHeaderSize + d.file.record.length();
  layout.memo = d.has_memo() && d.memo.is_open();
  layout.memo_offset = kMemoHeaderSize;
  layout.block = kMemoBlockSize;
  d.records_ahead->ask(d.handle, layout.memo ? d.memo.handle : -1, layout, std::span(records, n));
}

// Time and date as one number, so that one comparison with stamp_seen tells whether the file
// changed.
uint32_t header_stamp(const FileControl& f) {
  return combined_stamp(f.data.header.change_time, f.data.header.change_date);
}

// Holds for a file without records too, where both counts are 0.
bool no_live_records(const FileControl& f) { return f.data.header.record_count == f.data.header.deleted_count; }

// Every SET: the file opened when closed, the shared header reread, the marks cleared.
FileControl& begin_set(DeclaredFile& file) {
  clear_error();
  FileControl& f = control(file);
  open_implicitly(f, statement::kSet, "ERROR IN SET");
  f.data.statement_code = statement::kSet;
  // The header has to be reread before the stamp is noted below; follow_changes later compares
  // against that stamp to tell whether another station wrote since this SET. The caller chooses
  // the order and must finish with end_reading.
  begin_reading(f, true);
  f.walked = 0;
  f.data.stamp_seen = header_stamp(f);
  f.eof = f.bof = false;
  f.forward_mark = f.backward_mark = false;
  f.start_pending = false;
  return f;
}

// With EOF and BOF both set, a loop that tests either one before its first read ends at once.
void empty_order(FileControl& f) {
  f.eof = f.bof = true;
  f.position() = 0;
  f.key_position = KeyPosition{};
}

FileControl& begin_key_set(KeyRef key) {
  FileControl& f = begin_set(*key.file);
  f.order = Order::Key;
  f.order_key = key.key;
  // The refresh comes before the callers look at the key's header, whose entry count decides
  // whether the order is empty.
  refresh_key(f, key.key);
  f.key(key.key).track(&f.key_position);
  return f;
}

// Positions at the first entry >= value (and record, when given) of the key: forwards, and
// backwards too on an exact match; past the end at the last entry with EOF.
void position_at_value(FileControl& f, KeyFile& key, const KeyValue& value, std::optional<uint32_t> record,
                       bool physical) {
  // A mark means that the entry at the position has not been read yet in that direction, so the
  // next read takes it instead of stepping. With values 10, 20 and 30: a search for 20 sets both
  // marks, and NEXT or PREVIOUS reads 20. A search for 15 stops at 20 with the forward mark only,
  // so NEXT reads 20 and PREVIOUS reads 10. A search for 35 stays on 30 with the backward mark, so
  // PREVIOUS reads 30 and NEXT runs off.
  KeyPosition pos;
  const KeySearch found = record ? key.search(value, *record, pos) : key.search_first(value, pos);
  if (found == KeySearch::PastEnd) {
    key.last(pos);
    f.backward_mark = true;
    f.eof = true;
  } else {
    const bool exact = found == KeySearch::Found;
    f.forward_mark = true;
    f.backward_mark = exact;
    // BOF is set when the search landed between entries and nothing precedes the place found; what
    // comes first depends on the order the walk will follow, record numbers or key entries.
    const uint32_t first = physical ? f.data.header.first_live : key.header().first_record;
    if (!exact && pos.record == first) f.bof = true;
  }
  // Physical order keeps just the record number; from here on the walk goes by number and the key
  // is no longer used.
  if (physical) f.position() = pos.record;
  else f.key_position = pos;
}

}  // namespace

void set(DeclaredFile& file) {
  FileControl& f = begin_set(file);
  f.order = Order::Physical;
  if (no_live_records(f)) empty_order(f);
  else f.start_pending = true;
  end_reading(f);
}

void set(DeclaredFile& file, int32_t n) {
  FileControl& f = begin_set(file);
  f.order = Order::Physical;
  if (no_live_records(f)) {
    empty_order(f);
  } else {
    // A negative number becomes a very large one in this cast, so it is limited to the last record
    // with EOF, like any number past the end.
    uint32_t at = static_cast<uint32_t>(n);
    if (at > f.data.header.record_count) {
      at = f.data.header.record_count;
      f.eof = true;
    }
    f.position() = at;
    // Both marks, so that a read in either direction takes record n itself first.
    f.forward_mark = f.backward_mark = true;
  }
  end_reading(f);
}

static void set_physical_by_key(DeclaredFile& file, KeyRef key, std::optional<uint32_t> record) {
  FileControl& f = begin_set(file);
  f.order = Order::Physical;
  refresh_key(f, key.key);
  KeyFile& k = f.key(key.key);
  // A key can be without entries while the file has live records, so both are checked before the
  // search.
  if (no_live_records(f) || k.header().entry_count == 0) {
    empty_order(f);
  } else {
    position_at_value(f, k, key_value_of(f, key.key), record, true);
  }
  end_reading(f);
}

void set(DeclaredFile& file, KeyRef key) { set_physical_by_key(file, key, std::nullopt); }
void set(DeclaredFile& file, KeyRef key, uint32_t record) { set_physical_by_key(file, key, record); }

void set(KeyRef key) {
  FileControl& f = begin_key_set(key);
  if (f.key(key.key).header().entry_count == 0) empty_order(f);
  else f.start_pending = true;
  end_reading(f);
}

static void set_key_by_key(KeyRef key, KeyRef by, std::optional<uint32_t> record) {
  FileControl& f = begin_key_set(key);
  KeyFile& k = f.key(key.key);
  if (k.header().entry_count == 0) {
    empty_order(f);
  } else {
    // The value is built with the second key's components and searched in the first key.
    FileControl& g = control(*by.file);
    position_at_value(f, k, key_value_of(g, by.key), record, false);
  }
  end_reading(f);
}

void set(KeyRef key, KeyRef by) { set_key_by_key(key, by, std::nullopt); }
void set(KeyRef key, KeyRef by, uint32_t record) { set_key_by_key(key, by, record); }

void set(KeyRef key, int32_t n) {
  // Entry 0 means the start of the order, the same as SET with the key alone.
  if (n == 0) return set(key);
  FileControl& f = begin_key_set(key);
  KeyFile& k = f.key(key.key);
  const uint32_t entries = k.header().entry_count;
  if (entries == 0) {
    empty_order(f);
  } else {
    uint32_t at = static_cast<uint32_t>(n);
    if (at > entries) {
      at = entries;
      f.eof = true;
    }
    k.nth(at, f.key_position);
    f.forward_mark = f.backward_mark = true;
  }
  end_reading(f);
}

// Call this after the header has been reread. True means that the entry the position stood on is
// gone and the position now rests on the one after it; callers must then not step over that entry.
// Physical order needs no such search, since a record keeps its number.
bool follow_changes(FileControl& f) {
  if (!f.shared() || header_stamp(f) == f.data.stamp_seen) return false;
  // Noted before anything else, so that one change is followed up once and not at every later
  // statement.
  f.data.stamp_seen = header_stamp(f);
  if (f.order != Order::Key) return false;
  f.key(f.order_key).refresh();
  if (f.key_position.past_end() || f.start_pending) return false;
  return !f.key(f.order_key).refind(f.key_position);
}

namespace {

// NEXT (forward) and PREVIOUS.
void read_sequential(DeclaredFile& file, bool forward) {
  clear_error();
  FileControl& f = control(file);
  check_break_in_pass();
  f.data.statement_code = forward ? statement::kNext : statement::kPrevious;
  if (f.open()) begin_reading(f);
  if (!f.open() || f.data.header.record_count == 0) {
    f.eof = true;
    post_error(err::kRecordNotAvailable);
    end_reading(f);
    return;
  }
  // The hold is given up before current_record is zeroed below, because release_hold finds the
  // record to free by that number.
  release_hold(f);
  f.eof = f.bof = false;
  (forward ? f.backward_mark : f.forward_mark) = false;
  f.current_valid = false;
  f.data.current_record = 0;
  bool& mark = forward ? f.forward_mark : f.backward_mark;
  // Running off leaves the position where it was and sets the opposite mark. With three live
  // records, NEXT after record 3 tries 4, goes back to 3 and posts the error; PREVIOUS then reads
  // record 3 again, not 2.
  auto ran_off = [&] {
    (forward ? f.backward_mark : f.forward_mark) = true;
    (forward ? f.eof : f.bof) = true;
    post_error(err::kRecordNotAvailable);
    end_reading(f);
  };
  if (f.order == Order::None) return ran_off();

  if (f.order == Order::Physical) {
    const uint32_t start = f.position();
    uint32_t pos = start;
    for (;;) {
      if (f.start_pending) {
        pos = forward ? 1 : f.data.header.last_live;
        f.start_pending = false;
      } else if (mark) {
        mark = false;
      } else {
        // Stepping back from 0 wraps to the largest number, which the range check below catches
        // along with 0 itself.
        pos = forward ? pos + 1 : pos - 1;
      }
      // The count is taken from the header each time round, since a wait for a held record rereads
      // the header.
      if (pos == 0 || pos > f.data.header.record_count) {
        f.position() = start;
        return ran_off();
      }
      bool gave_up = false;
      const bool live = read_for_statement(f, pos, gave_up);
      if (gave_up) {
        // The position moves onto the record that stayed held, so a further read in the same
        // direction goes on past it. No record is current after this return.
        f.position() = pos;
        return end_reading(f);
      }
      if (live) break;
    }
    f.position() = pos;
    // EOF is raised with the last live record itself, so a loop can test it before asking for a
    // record that is not there.
    if (forward && pos == f.data.header.last_live) f.eof = true;
    if (!forward && pos == f.data.header.first_live) f.bof = true;
  } else {
    KeyFile& key = f.key(f.order_key);
    // Another station's change moved the entries: when the position's entry is gone, the entry
    // found after it is the next one (and the one before it the previous one).
    if (follow_changes(f) && !f.start_pending) {
      // Standing on B of A, B, C when B is deleted, the position is moved to C. The mark makes
      // NEXT read C; without it the walk would step past C. PREVIOUS needs no mark, as the step
      // back from C gives A.
      if (forward) mark = true;
    }
    // Copies into positions the block keeps, so that their value buffers are reused.
    KeyPosition& start = f.walk_start;
    KeyPosition& pos = f.walk_position;
    start = f.key_position;
    pos = start;
    for (;;) {
      bool moved;
      if (f.start_pending) {
        moved = forward ? key.first(pos) : key.last(pos);
        f.start_pending = false;
      } else if (mark && !pos.past_end()) {
        mark = false;
        moved = true;
      } else {
        mark = false;
        moved = forward ? key.next(pos) : key.previous(pos);
      }
      if (!moved || pos.past_end()) {
        // The entries passed over since the statement began are forgotten, so the opposite
        // direction resumes from the last position the program knew.
        f.key_position = start;
        return ran_off();
      }
      if (forward) ask_ahead(f, key, pos);
      bool gave_up = false;
      const bool live = read_for_statement(f, pos.record, gave_up);
      if (gave_up) {
        f.key_position = pos;
        return end_reading(f);
      }
      if (live) break;
    }
    f.key_position = pos;
    if (forward && pos.record == key.header().last_record) f.eof = true;
    if (!forward && pos.record == key.header().first_record) f.bof = true;
  }
  // Reached only with a live record in the buffer; the earlier returns leave current_valid false.
  f.current_valid = true;
  f.data.current_record = f.order == Order::Key ? f.key_position.record : f.position();
  save_key_values(f);
  if (f.data.has_memo()) {
    f.memo_unread = !f.memos_read;
    // Blanks keep the notes of the record read before from passing for this one's.
    if (f.memo_unread) std::fill_n(f.file.memo.data(), f.file.memo.length(), ' ');
    else if (read_memo(f.data) != 0) file_fatal(f, err::kInvalidMemoFile, "ERROR IN READ I/O");
  }
  end_reading(f);
}

}  // namespace

// Takes effect at the next NEXT or PREVIOUS; the memo buffer is not filled or blanked here.
void read_memos(DeclaredFile& file, bool on) { control(file).memos_read = on; }

void next(DeclaredFile& file) { read_sequential(file, true); }
void previous(DeclaredFile& file) { read_sequential(file, false); }

// Moves the position only: the record buffer, the current record and a hold stay as they are, and
// running into an end posts no error.
void skip(DeclaredFile& file, int32_t n) {
  clear_error();
  FileControl& f = control(file);
  if (!f.open() || n == 0) return;
  f.data.statement_code = statement::kSkip;
  begin_reading(f);
  if (f.data.header.record_count == 0 || no_live_records(f) || f.order == Order::None) {
    f.eof = f.bof = true;
    return end_reading(f);
  }
  f.eof = f.bof = false;
  f.forward_mark = f.backward_mark = false;
  const bool forward = n > 0;
  uint32_t steps = 0;
  // Subtracting from 0 in unsigned arithmetic gives the distance for every negative n, the
  // smallest int32_t included, whose plain negation would overflow: -3 becomes 3.
  const uint32_t wanted = forward ? static_cast<uint32_t>(n) : 0u - static_cast<uint32_t>(n);
  if (f.order == Order::Physical) {
    const DataHeader& h = f.data.header;
    uint32_t pos = f.position();
    if (f.start_pending) {
      pos = forward ? 1 : h.last_live;
      // Going forward, the starting record is itself the first step: in a file without deleted
      // records, SET, SKIP 2 and NEXT read record 3.
      if (forward) steps = 1;
      f.start_pending = false;
    }
    while (steps < wanted) {
      // Only live records count as steps, so the walk is bounded by the outermost live ones; this
      // also keeps the number below within the file and stops it wrapping at 0.
      if (forward ? pos >= h.last_live : pos <= h.first_live) {
        pos = forward ? h.last_live : h.first_live;
        f.start_pending = true;
        break;
      }
      pos = forward ? pos + 1 : pos - 1;
      if (!(read_status(f.data, pos) & record_status::kDeleted)) ++steps;
    }
    f.position() = pos;
    if (forward && pos == h.last_live) f.eof = true;
    if (!forward && pos == h.first_live) f.bof = true;
  } else {
    KeyFile& key = f.key(f.order_key);
    KeyPosition& pos = f.key_position;
    if (f.start_pending) {
      forward ? key.first(pos) : key.last(pos);
      if (forward) steps = 1;
      f.start_pending = false;
    } else if (follow_changes(f) && forward && !pos.past_end()) {
      ++steps;  // the entry found after the vanished one is the first step
    }
    while (steps < wanted) {
      // The step is tried on a copy, so that a failed one leaves the position on the last entry
      // reached. From the second of three entries, SKIP 5 stops on the third and sets EOF.
      KeyPosition next = pos;
      if (!(forward ? key.next(next) : key.previous(next)) || next.past_end()) break;
      pos = next;
      ++steps;
    }
    if (forward && pos.record == key.header().last_record) f.eof = true;
    if (!forward && pos.record == key.header().first_record) f.bof = true;
  }
  end_reading(f);
}

}  // namespace vd
