// The consistency check of a data file and its memo file, for the data-file utility and for tests.
// It reads the files itself (read-only, sharing with anyone), never stops the program and never
// writes; every problem found is one line of text. An empty list means the files agree:
//  - the header: signature, checksum of an owned file, the declaration when one is given, and a
//    file long enough for the records the header counts;
//  - the records against the header: deleted_count, last_live, first_live;
//  - the deleted chain: in 1..record_count, no loop, every member marked deleted and every
//    deleted record a member;
//  - the memo file: signature, whole blocks, every chain inside the file, no block used twice,
//    the free chain apart from every memo, no chain longer than the memo, no block lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

// scramble_key is needed only for an owned file.
std::vector<std::string> check_data_file(std::string_view data_path, const FileDeclaration* declaration = nullptr,
                                         uint16_t scramble_key = 0);

}  // namespace vd
