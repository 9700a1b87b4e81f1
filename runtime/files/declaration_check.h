// The declaration a data file carries, against what the program declares: the counts, names and
// lengths of its header and the descriptor area after it (every field descriptor, every key
// descriptor with its components). The format fixes all of it for a declared file, so any
// difference is damage. OPEN refuses a file whose key descriptors disagree (42, naming a key
// file, which BUILD cannot mend); this check names the damage in the data file instead, and
// write_declaration_back puts it right. Both read and write the files themselves, shared with
// anyone; neither stops the program. Owned files (scrambled descriptors) are left alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/file_declaration.h"

namespace vd {

struct DeclarationCheck {
  // One line for each damaged part, except what the data file check reports already (the record
  // length, the key count, the data offset and the declared attribute bits).
  std::vector<std::string> problems;
  std::vector<std::string> parts;  // what each problem is about, in a word ("key CAR:NAME_KEY")
  // Anything of the declaration differs (those four included): the engine may refuse the file.
  bool damaged = false;
  // The records lie where the program expects them (record length and data offset as declared,
  // not owned or encrypted): they can be read, and the declaration can be written back.
  bool records_where_declared = false;
};

DeclarationCheck check_declaration(std::string_view data_path, const FileDeclaration& declaration);

// Writes the declared header counts, names and attribute bits and the descriptor area back into
// a file whose records lie where they are declared (the caller has the file to itself). One line
// for what it changed (empty when nothing differed); false in `written` when it could not write.
std::string write_declaration_back(std::string_view data_path, const FileDeclaration& declaration, bool& written);

}  // namespace vd
