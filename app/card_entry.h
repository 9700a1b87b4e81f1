// An entry of the card table's page: a card's record number, the three lines its row shows, its
// value as the total picture shows it, and its name key values (so the page can be positioned
// again at the entry's exact key entry). 160 bytes, in a memory table of at most six.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/memory_table.h"

namespace vd::app {

struct CardEntry {
  enum Field : size_t { kRecord, kLine1, kLine2, kLine3, kValueText, kLastName, kFirstName, kYear };
  static constexpr size_t kSize = 160;

  CardEntry();
  MemoryTable table;

  // The entry buffer made from the card in the record buffer of CARDS2.
  void build();
  // The entry buffer's key values into the record buffer.
  void key_to_record();

  uint32_t record();
  Value line(int i);  // 0, 1, 2
  // The value text read back as a number: what the totals add.
  double shown_value();
  // The same for the card in the record buffer, without making the rest of an entry (the totals
  // pass).
  static double value_of_record();
};

// The lines of a row, for the card in the record buffer.
std::string card_line1();
std::string card_line2();
std::string card_line3();

}  // namespace vd::app
