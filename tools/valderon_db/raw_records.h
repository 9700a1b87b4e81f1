// The records of a data file read straight from their slots, for a file that the engine will
// not open because its declaration is damaged (check says so, repair writes it back) while its
// records lie where the program declares them: so that the cards can always be got out. Each
// live record is put into the file's record buffer, its memo (followed as every chain is: a chain
// that cannot be followed gives blank notes and a line on standard error) into the memo buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/files/file_declaration.h"

namespace vd::db {

// Calls row with the record number of each live record, in record-number order. False (after
// saying why on standard error) when the file cannot be read.
bool walk_records_directly(DeclaredFile& file, const std::string& data_path,
                           const std::function<void(uint32_t record)>& row);
// The live records the header counts (for the progress figures of such a walk).
uint64_t live_records_counted(const std::string& data_path);

}  // namespace vd::db
