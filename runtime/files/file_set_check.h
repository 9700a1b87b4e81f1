// The consistency check of a whole file set: the data file and its memo file, and every key file
// against the records the data file holds. Read-only and shared with anyone; one line per problem.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

// data_path names the data file (its key and memo files lie beside it).
std::vector<std::string> check_file_set(std::string_view data_path, const FileDeclaration& declaration);

}  // namespace vd
