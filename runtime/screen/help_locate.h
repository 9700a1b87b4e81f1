// Where the help file is: a name with a directory in it is taken as it stands; a bare name is
// looked for in the current directory, then in each directory of PATH, then beside the program's
// file and in share/valderon next to the directory that holds it (an installed bin/valderon), so
// help is found wherever the program is started from. Names are DOS
// names (any case matches). A search that finds nothing leaves no DOS error behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vd {

// The host path of the help file `name`; nullopt when it is nowhere. `program_directory` is
// searched last (empty: none).
std::optional<std::string> locate_help_file(std::string_view name, const std::string& program_directory);

// The directory of the running program's file (from /proc/self/exe); empty when unknown.
std::string running_program_directory();

// A file that comes with the program (the help file, the logo, the dBASE model): beside the
// program's file in `program_directory`, else in share/valderon next to it (an installed
// bin/valderon). nullopt when it is in neither.
std::optional<std::string> locate_beside_program(std::string_view name, const std::string& program_directory);

}  // namespace vd
