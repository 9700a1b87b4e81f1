// The page of a table procedure: a memory table that holds the rows shown, at most `size` entries,
// read one record at a time from a keyed file. The procedure says how an entry is made from the
// record buffer and how an entry's key values go back into the record buffer, so that the page
// can be positioned again at the exact key entry of its first or last row.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "runtime/core/memory_table.h"
#include "runtime/files/file_statements.h"

namespace vd::app {

class TablePage {
 public:
  struct Entry {
    std::function<void()> build;          // the entry buffer from the record buffer
    std::function<void()> key_to_record;  // the entry buffer's key values into the record buffer
    size_t record_field;                  // the entry's record number (a LONG)
  };
  // The rows on the screen: the row of the highlight, the list area blanked, the page shown (it
  // clears the record buffer afterwards).
  struct Rows {
    uint8_t& highlight;
    std::function<void()> blank;
    std::function<void()> show;
  };
  TablePage(DeclaredFile& file, size_t key, MemoryTable& table, int size, Entry entry, Rows rows)
      : file_(file), key_(key), table_(table), size_(size), entry_(std::move(entry)), rows_(std::move(rows)) {}

  KeyRef key() const { return key_of(file_, key_); }
  MemoryTable& table() { return table_; }
  int size() const { return size_; }
  long count() const { return table_.records(); }
  void empty() { table_.free(); }

  // Read forward: the next record of the key appended, the first entry dropped when the page
  // would hold more than its size. False when there was nothing more to read.
  bool read_forward();
  // Read backward: the previous record inserted as entry 1, the last entry dropped past the size.
  bool read_backward();
  // Reads up to `times` records in one direction, stopping at the first that finds nothing;
  // false when one found nothing.
  bool read_forward(int times);
  bool read_backward(int times);

  // The file positioned at the key entry of the last (first) entry, its own record read, so that
  // the next NEXT (PREVIOUS) reads the one after (before) it.
  void position_after_last();
  void position_before_first();
  // The file positioned at the key entry of the record just read or added (its key values in the
  // record buffer, its record number given): the next NEXT reads that record itself.
  void position_at(uint32_t record);

  // Entry k read into the entry buffer; its record number (0 when there is no entry k).
  uint32_t record_of(long k);

  // The first page of the key, highlighted on its first row.
  void first_page();
  // The last page of the key, the highlight on the row it was on.
  void last_page();
  // The page filled from where the file is positioned; the last page when nothing follows there.
  void fill_from_current();
  // The file positioned at the target (its key values in the record buffer), or at the next
  // record when there is no target, which then becomes the target; the page filled from there.
  void find_target(uint32_t& target);
  // The page built again from its first row's key entry (the first page when it was empty).
  void same_page();
  // PgDn and PgUp: the page after the last row, the page before the first.
  void page_down();
  void page_up();
  // Ctrl-PgDn and Ctrl-PgUp: the last page highlighted on its last row, the first on its first.
  void to_last_page();
  void to_first_page();
  // The highlighted entry's record read into the record buffer; false when it could not be.
  bool get_highlighted();

 private:
  void position_at_entry(long k);

  DeclaredFile& file_;
  size_t key_;
  MemoryTable& table_;
  int size_;
  Entry entry_;
  Rows rows_;
};

// The key loop of a table procedure, on its screen already open: ACTION as the procedure found it
// before each key; Ctrl-Esc leaves; Ctrl-Enter completes the fields before the list; Esc on the
// first field leaves, and so does any key there once the list was left empty (`started` 0). The
// procedure supplies what differs: what it shows, the keys of its own, its point field and its list.
struct TableKeys {
  std::function<void()> show = {};                  // before each key
  std::vector<uint16_t> alerts = {};                // keys of its own that end an entry
  std::function<bool(uint16_t key)> own_key = {};  // answered before any other; true when it was
  std::function<void(uint16_t key)> point = {};     // the point field (2) completed
  std::function<bool(uint16_t key)> list = {};      // the list (field 3) completed; false leaves
  std::function<void(uint16_t key)> each_key = {};  // every key its own fields read, as it comes
};
void table_loop(long saved_action, const long& started, const TableKeys& keys);

}  // namespace vd::app
