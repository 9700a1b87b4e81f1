// Building compact key files from the entries of a data file (BUILD). The entries of every key
// being built are collected in one pass over the records; each key's entries are sorted by key
// value and record number in memory, and when its share of the memory limit is reached they are
// sorted and written as one run to the temporary ".KTP" file (one file for all the keys of the
// pass); at the end the runs are merged through a heap, so that each entry costs a few
// comparisons whatever the number of runs. The tree is compact: every node is full except the
// last of each level, node 1 is the root, the levels follow from the root down, so the leaves
// take the highest node numbers.
//
// A key file is written under a temporary name beside it (CARDS2.K01 as CARDS2.N01), committed
// to disk, and only then put in the place of the old file: a BUILD that is killed or fails half
// way leaves the old key file (or none), never an empty or a half-written one.
//
// For a key without duplicates allowed, entries whose key values repeat are listed in the ".BLD"
// duplicate report and kept all the same. A DOS failure stops the program with the DOS error;
// the temporary files are closed and deleted on the way out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/files/file_declaration.h"
#include "runtime/files/key_value.h"

namespace vd {

struct KeyBuildSettings {
  // Bytes of entries collected in memory, over all the keys of one pass, before sorted runs go
  // to the temporary file. Sorting adds 16 bytes an entry to this.
  static constexpr size_t kDefaultMemoryLimit = 4 * 1024 * 1024;
  size_t memory_limit = kDefaultMemoryLimit;
  // Told the records read so far of all, a piece at a time, while BUILD reads the data file.
  std::function<void(uint32_t done, uint32_t total)> progress;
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

// Makes the key file at path anew from the entries (null values left out unless the key stores
// null entries). The file is closed at the end; the caller opens it again.
KeyBuildShape build_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                             const KeyEntrySource& source, DuplicateReport& report);

// The temporary name a key file is written under: its extension with N for its first letter
// ("CARDS2.K01" gives "CARDS2.N01").
std::string temporary_key_path(std::string_view key_path);

// Several keys of one data file built from one pass over its records: add_key for each, then
// add the values record by record, then finish each key in turn.
class KeySetBuild {
 public:
  // run_path: the temporary sort file (the data file's path with ".KTP").
  KeySetBuild(std::string_view run_path, const FileDeclaration& file);
  ~KeySetBuild();
  KeySetBuild(const KeySetBuild&) = delete;
  KeySetBuild& operator=(const KeySetBuild&) = delete;

  // A key whose file is path; gives its place in this build. Every key is added before the
  // first value.
  size_t add_key(std::string_view path, const KeyDeclaration& key);
  // The value (key_length bytes) of key i for a record.
  void add(size_t i, uint32_t record, const uint8_t* value);
  // After the last value: writes key i's file, commits it and puts it in the place of the old.
  KeyBuildShape finish(size_t i, DuplicateReport& report);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vd
