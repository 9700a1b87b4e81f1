/*
 * Keeps a window of consecutive records from a keyed file in a memory table and runs the key loop
 * that drives it. The two single-record reads move the window; the other page operations position
 * the file, call them, then have the procedure's callbacks draw the rows. Repositioning needs the
 * key values of a row as well as its record number, so these go back through the record buffer
 * first. The table, that buffer and the highlight are shared with the procedure, so the order of
 * calls matters.
 */
#include "app/table_page.h"

#include "app/catalogue.h"
#include "app/globals.h"
#include "app/menu_procedure.h"
#include "runtime/core/errors.h"
#include "runtime/core/value.h"
#include "runtime/screen/accept.h"
#include "runtime/screen/key_path.h"
#include "runtime/screen/keyboard_table.h"
#include "runtime/screen/screen_display.h"
#include "runtime/screen/window.h"

namespace vd::app {

bool TablePage::read_forward() {
  if (eof(file_)) return false;
  next(file_);
  if (error_code() != 0) return false;
  entry_.build();
  table_.add();
  if (table_.records() > size_) {
    // With size 10, an eleventh entry makes this 11 - 10 = 1, the oldest row.
    table_.get(table_.records() - size_);
    table_.remove();
  }
  return true;
}

bool TablePage::read_backward() {
  if (bof(file_)) return false;
  previous(file_);
  if (error_code() != 0) return false;
  entry_.build();
  table_.add(1);
  if (table_.records() > size_) {
    table_.get(size_ + 1);
    table_.remove();
  }
  return true;
}

bool TablePage::read_forward(int times) {
  for (int i = 0; i < times; ++i)
    if (!read_forward()) return false;
  return true;
}

bool TablePage::read_backward(int times) {
  for (int i = 0; i < times; ++i)
    if (!read_backward()) return false;
  return true;
}

void TablePage::position_at_entry(long k) {
  // Must come first: it also loads entry k into the table's buffer, from which key_to_record
  // copies.
  const uint32_t record = record_of(k);
  entry_.key_to_record();
  set(key(), key(), record);
}

void TablePage::position_after_last() {
  position_at_entry(count());
  next(file_);
}

void TablePage::position_before_first() {
  position_at_entry(1);
  previous(file_);
}

void TablePage::position_at(uint32_t record) { set(key(), key(), record); }

uint32_t TablePage::record_of(long k) {
  table_.get(k);
  if (error_code() != 0) return 0;
  return static_cast<uint32_t>(to_long(table_.buffer().value(entry_.record_field)));
}

void TablePage::first_page() {
  rows_.blank();
  empty();
  set(key());
  read_forward(size_);
  rows_.highlight = 1;
  rows_.show();
}

void TablePage::last_page() {
  const uint8_t remembered = rows_.highlight;
  rows_.blank();
  empty();
  set(key());
  read_backward(size_);
  rows_.highlight = remembered;
  rows_.show();
}

void TablePage::fill_from_current() {
  // The count before reading decides what a short read means. From an empty page of size 10 with 3
  // records left, the last page replaces those 3; a page that had rows just slides on by 3.
  const long remembered = count();
  for (int i = 0; i < size_; ++i) {
    if (!read_forward()) {
      if (remembered == 0) {
        last_page();
        return;
      }
      break;
    }
  }
  rows_.show();
}

void TablePage::find_target(uint32_t& target) {
  position_at(target);
  if (target == 0) {
    next(file_);
    // Written through the reference before the page is filled, so a show callback that compares
    // rows with the caller's target finds it.
    target = pointer(file_);
    position_at(target);  // at the record just read: the page begins with it
  }
  empty();
  fill_from_current();
}

void TablePage::same_page() {
  if (count() == 0) {
    first_page();
    return;
  }
  // The first row's number and key values are taken before empty() discards them.
  const uint32_t first = record_of(1);
  entry_.key_to_record();
  set(key(), key(), first);
  empty();
  fill_from_current();
}

void TablePage::page_down() {
  position_after_last();
  fill_from_current();
}

void TablePage::page_up() {
  position_before_first();
  read_backward(size_);
  rows_.show();
}

void TablePage::to_last_page() {
  last_page();
  rows_.highlight = static_cast<uint8_t>(count());
}

void TablePage::to_first_page() {
  first_page();
  rows_.highlight = 1;
}

bool TablePage::get_highlighted() {
  get(file_, static_cast<int32_t>(record_of(rows_.highlight)));
  return error_code() == 0;
}

void table_loop(long saved_action, const long& started, const TableKeys& keys) {
  for (;;) {
    // Set again on each pass, because a form called from the list changes ACTION.
    assign(ACTION(), Value::of_long(static_cast<int32_t>(saved_action)));
    if (keys.show) keys.show();
    alert_key();
    alert_key(key::kCtrlEsc);
    alert_key(key::kCtrlEnter);
    for (const uint16_t k : keys.alerts) alert_key(k);
    {
      // Only while the table's own fields read keys: the windows it opens see nothing of it.
      struct Watch {
        // Initialised before the constructor body replaces the watch, so the destructor can
        // restore the earlier one on any exit.
        std::function<void(uint16_t)> before = input_state().key_watch;
        explicit Watch(const std::function<void(uint16_t)>& w) { input_state().key_watch = w; }
        ~Watch() { input_state().key_watch = before; }
      } watch(keys.each_key);
      accept();
    }
    const uint16_t key = keycode();
    if (keys.own_key && keys.own_key(key)) continue;
    if (key == key::kCtrlEsc) break;
    if (key == key::kCtrlEnter && field() != 3) {
      complete_screen();
      continue;
    }
    const int f = field();
    if (f == 1) {
      // The list callback may clear started during the loop; the reference makes that visible
      // here.
      if (key == key::kEsc || started == 0) break;
    } else if (f == 2) {
      if (keys.point) keys.point(key);
    } else if (f == 3) {
      if (keys.list && !keys.list(key)) break;
    }
  }
}

}  // namespace vd::app
