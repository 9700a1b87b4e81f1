// Our side of the program's passes: the card table's totals as CARD_TABLE makes them, and the
// program's listing and export procedures themselves, each on the set shared as the program
// shares it.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/card_entry.h"
#include "app/catalogue.h"
#include "app/files.h"
#include "bench/workloads.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_statements.h"

namespace vd::bench::ours {

namespace {

void share_set() {
  if (share(app::CARDS2) != 0) throw std::runtime_error("SHARE: " + error_text());
}

}  // namespace

Measured table_entry(double& sum, uint64_t& count) {
  share_set();
  sum = 0;
  count = 0;
  const Stopwatch w;
  set(app::CARDS2);
  const MemosUnread cards_alone(app::CARDS2);  // as the table's totals read them
  while (!eof(app::CARDS2)) {
    next(app::CARDS2);
    if (error_code() != 0) break;
    sum += app::CardEntry::value_of_record();
    ++count;
  }
  const Measured m = w.stop();
  close(app::CARDS2);
  return m;
}

Measured procedure(const char* name, const std::string& output, uint64_t& bytes) {
  share_set();
  const Stopwatch w;
  app::call(name);
  const Measured m = w.stop();
  close_all_files();
  std::error_code ec;
  bytes = std::filesystem::file_size(output, ec);
  if (ec) throw std::runtime_error(std::string(name) + " wrote no " + output);
  return m;
}

}  // namespace vd::bench::ours
