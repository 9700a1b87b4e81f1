// Putting a finished file in the place of another: the way a rebuilt file takes over from the
// old one so that whoever looks finds either the old file or the new one, whole, never a file
// half written. DOS had no such call; its rename refuses an existing name.
#pragma once

#include <string_view>

namespace vd::platform {

// Renames from over to, replacing to when it exists (to may also be missing), then commits the
// directory so that the new name survives a crash. Both must lie in one directory tree of one
// device. A file that another open has (to, or from) is refused with 5, extended 32. Returns 0 or
// the DOS error.
int dos_replace(std::string_view from, std::string_view to);

}  // namespace vd::platform
