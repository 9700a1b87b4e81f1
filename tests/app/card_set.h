// A card set for the procedures that read every card: CARDS2 created in the current directory
// and filled with the cards given, each written as ADD writes it.
#pragma once

#include <string>
#include <vector>

#include "app/files.h"
#include "runtime/files/file_statements.h"

namespace vd::app {

struct TestCard {
  std::string last, first, company, number;
  int year = 0;
  double price = 0, value = 0;
};

inline void add_card(const TestCard& c) {
  CARDS2.clear();
  assign(CARDS2.field(CAR_LASTNAME), Value::of_text(c.last));
  assign(CARDS2.field(CAR_FIRSTNAME), Value::of_text(c.first));
  assign(CARDS2.field(CAR_COMPANY), Value::of_text(c.company));
  assign(CARDS2.field(CAR_NUMBER), Value::of_text(c.number));
  assign(CARDS2.field(CAR_YEAR), Value::of_long(c.year));
  assign(CARDS2.field(CAR_PRICE), Value::of_real(c.price));
  assign(CARDS2.field(CAR_VALUE), Value::of_real(c.value));
  add(CARDS2);
}

// Creates CARDS2 and opens it shared, as the program has it, holding the cards.
inline void make_card_set(const std::vector<TestCard>& cards) {
  create(CARDS2);
  close(CARDS2);
  share(CARDS2);
  for (const TestCard& c : cards) add_card(c);
}

}  // namespace vd::app
