// The input of an import, read twice: once to check every row before the first card is added,
// once to add them. A file is read again from its start; standard input (or a pipe) is copied as
// it is first read into a temporary file of its own, which serves the second reading and is gone
// once the import ends. Neither reading holds more of the input than a piece at a time.
#pragma once

#include <string>

#include "tools/valderon_db/csv.h"

namespace vd::db {

class ImportInput {
 public:
  ImportInput() = default;
  ~ImportInput();
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  // Opens the file (- for standard input); false after saying why on standard error.
  bool open(const std::string& path);
  // The bytes of the first reading, and of the second after rewind.
  CsvReader::Source source();
  // Back to the start for the second reading; false after saying why on standard error.
  bool rewind();
  // The copy for the second reading could not be written (the reading then fails).
  bool copy_failed() const { return copy_failed_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool own_ = false;    // fd_ is ours to close (not standard input)
  int copy_ = -1;       // the copy of an input that cannot be read twice
  bool copying_ = false;
  bool copy_failed_ = false;
};

}  // namespace vd::db
