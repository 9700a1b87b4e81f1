#include "app/table_page.h"

#include "runtime/core/errors.h"

namespace vd::app {

bool TablePage::read_forward() {
  if (eof(file_)) return false;
  next(file_);
  if (error_code() != 0) return false;
  entry_.build();
  table_.add();
  if (table_.records() > size_) {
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
  const uint32_t first = record_of(1);
  entry_.key_to_record();
  set(key(), key(), first);
  empty();
  fill_from_current();
}

bool TablePage::get_highlighted() {
  get(file_, static_cast<int32_t>(record_of(rows_.highlight)));
  return error_code() == 0;
}

}  // namespace vd::app
