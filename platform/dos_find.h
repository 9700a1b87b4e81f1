// DOS find first / find next: the files of one directory that match a DOS pattern.
//
// The pattern is a DOS name whose directories are found regardless of case (dos_names.h) and
// whose last component may hold wildcards, matched regardless of case the DOS way: the name and
// the extension (after the last point) are matched separately; "?" matches any one character, or
// nothing at the end of the name or extension; "*" matches the rest of the name or extension.
// So "*.K0?" matches CARDS2.K01 and CARDS2.K0 but not CARDS2.K011, "*.*" matches every name, and
// "*" only names without an extension. Entries whose names begin with a point are never found.
// Matches come in byte order of their names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

// DOS file attributes.
inline constexpr uint8_t kDosReadOnly = 0x01, kDosHidden = 0x02, kDosSystem = 0x04,
                         kDosDirectory = 0x10, kDosArchive = 0x20;

struct DosFindEntry {
  std::string name;        // as it stands in the directory
  std::string path;        // the full Linux path
  uint8_t attributes = 0;  // kDosDirectory for a directory, kDosReadOnly when not writable
  uint64_t size = 0;
  uint16_t date = 0;       // DOS packed date of the last change: (year - 1980) << 9 | month << 5 | day
  uint16_t time = 0;       // DOS packed time: hour << 11 | minute << 5 | second / 2
};

// The state of one search. `found` is the entry of the last successful call.
struct DosFind {
  DosFindEntry found;
  std::vector<DosFindEntry> matches;
  size_t next = 0;
};

// Starts a search. Directories are found only when attributes has kDosDirectory; plain files
// always. Returns 0 with the first match in find.found, 3 when the directory does not exist, 18
// (no more files) when nothing matches.
int dos_find_first(std::string_view pattern, uint8_t attributes, DosFind& find);
// The next match of the search; 18 when there is none.
int dos_find_next(DosFind& find);

// True when name matches the wildcard pattern, regardless of case (the rule above).
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace vd::platform
