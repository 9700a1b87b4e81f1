// The second reading of an import: the cards go into the open card set in batches (see
// begin_batch). The next cards of the file are read and converted while the header lock is free,
// then a batch takes it and adds them: some 15 milliseconds while another station has the set
// open (it waits no longer than that), up to a third of a second while none has, ending early
// once one opens it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/valderon_db/card_index.h"
#include "tools/valderon_db/card_rows.h"
#include "tools/valderon_db/csv.h"
#include "tools/valderon_db/import_rows.h"

namespace vd::db {

class Adding {
 public:
  // reader stands after the header row; cards is how many rows the first reading checked; index
  // holds the cards in the set before the import (empty when it had none).
  Adding(CsvReader& reader, const ImportColumns& columns, uint64_t cards, const CardIndex& index, bool skip_duplicates)
      : reader_(reader), columns_(columns), cards_(cards), index_(index), skip_duplicates_(skip_duplicates) {}

  void run();

  // The outcome: the cards added, those equal to one in the index, and what went wrong (empty
  // when nothing did): the file read differently the second time, or an ADD failed.
  uint64_t added = 0, duplicates = 0;
  std::string changed, failed;

 private:
  bool read_more();
  bool add_queued(bool alone, size_t limit);

  CsvReader& reader_;
  const ImportColumns& columns_;
  uint64_t cards_;
  const CardIndex& index_;
  bool skip_duplicates_;
  std::vector<PreparedRecord> queue_;
  size_t queued_ = 0;
  uint64_t read_ = 0;
  size_t batch_cards_ = 0;  // the cards the batch at hand went through
};

}  // namespace vd::db
