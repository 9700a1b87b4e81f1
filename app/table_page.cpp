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

}  // namespace vd::app
