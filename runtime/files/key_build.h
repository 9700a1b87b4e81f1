// Building a compact key file from the entries of a data file (BUILD). The entries are sorted by
// key value and record number in memory; when the memory limit is reached the collected entries
// are sorted and written as one run to the temporary ".KTP" file, and the runs are merged at the
// end. The tree is compact: every node is full except the last of each level, node 1 is the
// root, the levels follow from the root down, so the leaves take the highest node numbers.
//
// For a key without duplicates allowed, entries whose key values repeat are listed in the ".BLD"
// duplicate report and kept all the same. A DOS failure stops the program with the DOS error;
// the temporary file is closed and deleted and the new key file closed on the way out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/files/file_declaration.h"
#include "runtime/files/key_value.h"

namespace vd {

struct KeyBuildSettings {
  // Bytes of entries collected in memory before a sorted run goes to the temporary file.
  static constexpr size_t kDefaultMemoryLimit = 256 * 1024;
  size_t memory_limit = kDefaultMemoryLimit;
  void reset() { *this = KeyBuildSettings{}; }
};
KeyBuildSettings& key_build_settings();

// The duplicate report of one BUILD statement: the ".BLD" file named after the first key file
// that reports a duplicate, created at the first duplicate and closed at the end.
class DuplicateReport {
 public:
  DuplicateReport() = default;
  ~DuplicateReport() { close(); }
  DuplicateReport(const DuplicateReport&) = delete;
  DuplicateReport& operator=(const DuplicateReport&) = delete;

  // A duplicate in the key file at key_path: run_first is the record number of the first entry
  // of the run of equal values, record the duplicate's; first_of_run for the run's first one.
  void report(std::string_view key_path, uint32_t run_first, uint32_t record, bool first_of_run);
  // True when the statement reported at least one duplicate (BUILD then posts 40).
  bool found() const { return found_; }
  const std::string& path() const { return path_; }
  void close();

 private:
  void put_line(std::string_view text);

  int handle_ = -1;
  uint64_t offset_ = 0;
  bool found_ = false;
  std::string path_;      // the report file
  std::string last_key_;  // the key file last reported
};

// Supplies the entries: true with the next record number and its key value, false at the end.
using KeyEntrySource = std::function<bool(uint32_t& record, KeyValue& value)>;

struct KeyBuildShape {
  uint32_t entries = 0, node_count = 1, depth = 1, leaves = 1;
  uint32_t runs = 0;  // sorted runs that went through the temporary file
};

// Creates the key file at path anew and fills it with the entries (null values left out unless
// the key stores null entries). The file is closed at the end; the caller opens it again.
KeyBuildShape build_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                             const KeyEntrySource& source, DuplicateReport& report);

}  // namespace vd
