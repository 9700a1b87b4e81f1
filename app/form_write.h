// The write step of a form procedure, which every change to a data file goes through: the record
// (and memo) as the form opened kept aside in a save list; before a change or a deletion is
// written, the record read again under a hold and compared with that copy, so that a record
// another station changed meanwhile is never overwritten unseen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/memory_table.h"
#include "runtime/files/file_declaration.h"

namespace vd::app {

// Entries that are copies of a file's record buffer followed by its memo buffer, read and written
// through one save buffer of that size.
class SaveList {
 public:
  explicit SaveList(DeclaredFile& file);
  MemoryTable& table() { return table_; }
  void store();  // the record and memo into the save buffer
  void load();   // the save buffer into the record and memo
  std::string buffer() const;  // the save buffer's bytes
  void set_buffer(std::string_view bytes);
  std::string snapshot() const;  // the record and memo as they are now
  size_t size() const { return size_; }

 private:
  DeclaredFile& file_;
  size_t size_;
  FieldDef field_;
  MemoryTable table_;
};

struct FormWrite {
  DeclaredFile& file;
  SaveList& saves;
  const char* name;      // the file's name in the stop texts: "CARDS2"
  int write_action;      // 0 nothing, 1 ADD, 2 PUT, 3 DELETE
  uint32_t record = 0;   // the record's number; 0 for an add
};

// What the write step ended with: the form leaves (the action done, ACTION 0), or another
// station had changed the record (its version is in the fields, "CHANGED BY ANOTHER STATION" in
// FORM_MESSAGE, the cursor on field 2, complete-all ended) and the form goes on.
enum class WriteOutcome { Done, Changed };
WriteOutcome write_step(FormWrite& w);

// True while a complete-all pass moves on from the field just completed (after field 1) to a
// later one without a key: a form's message line stays as it is then.
bool passing_through();

// The stop text of a failed write: "Error: " + the error text + " " + what was done, cut at 32.
std::string write_stop_text(std::string_view error_text, int action, std::string_view file_name);

}  // namespace vd::app
