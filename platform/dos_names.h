// DOS names on a Linux file system.
//
// A DOS name may begin with a drive letter and colon, which is ignored (every drive is the one
// Linux tree); "\" and "/" both separate components; a name that begins with a separator starts
// at the root, any other at the current directory. Each component is looked up without regard to
// the case of its letters, so "PICS\CARD1.PCX" finds pics/card1.pcx. An entry whose name matches
// exactly is taken first; among several that differ only in case, the lowest in byte order.
// "." and ".." step as usual. Empty components, wildcards ("*", "?") and NUL bytes name nothing.
#pragma once

#include <string>
#include <string_view>

namespace vd::platform {

enum class NameUse {
  existing,  // the file must exist: a missing or non-directory middle component gives 3,
             // a missing last component 2
  create,    // the directories must exist (else 3); the last component is the existing entry
             // it matches regardless of case, else the name exactly as given
};

// Resolves a DOS name to the absolute Linux path it stands for (directories canonical, no
// symbolic link left in them). Returns 0 or the DOS error number; records a failure as the last
// DOS error.
int dos_resolve(std::string_view name, NameUse use, std::string& path);

// The full path of a name, as the engine registers it in its open-file table: the path of the
// existing file it names, else the path a new file of that name would get. Two names of one file
// (other case, other separators, a detour through "..") give the same full path. Returns 0 or 3.
int dos_full_path(std::string_view name, std::string& path);

// True when two names are equal regardless of the case of their letters (ASCII letters only;
// code page 437 bytes above 127 compare as they are).
bool dos_same_name(std::string_view a, std::string_view b);

}  // namespace vd::platform
