// The commands of valderon-db. Each works in the current directory (main has already changed to
// the -C directory), writes its results to standard output and its complaints to standard
// error, and returns the exit status: 0 done, 1 problems found or input refused, 2 the files
// could not be read or written.
#pragma once

#include <string>
#include <vector>

namespace vd::db {

inline constexpr int kDone = 0, kProblems = 1, kCannot = 2;

using Args = std::vector<std::string>;

int check_command(const Args& args);
int rebuild_command(const Args& args);
int repair_command(const Args& args);
int dump_command(const Args& args);
int import_command(const Args& args, const std::string& csv_path);
int export_command(const Args& args, const std::string& csv_path);
int stats_command(const Args& args);
int find_command(const Args& args);
int report_command(const Args& args);
// export --sqlite FILE (export_command hands it on when its arguments say --sqlite).
int sqlite_export_command(const std::string& path);

// The text of --help.
const char* help_text();

}  // namespace vd::db
