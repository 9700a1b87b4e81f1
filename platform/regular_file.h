// Opening a file for reading that must be a regular file (a picture, the national-language file,
// a help file, a CSV file): a named pipe, a device, a socket or a directory under that name is
// refused at once, so an open never waits for a writer that may never come, and nothing is read
// from a device by mistake. errno tells why (EACCES for a file that is not a regular one).
#pragma once

#include <cstdio>
#include <string>

namespace vd::platform {

// The descriptor (read-only, close-on-exec, blocking reads), or -1.
int open_regular_file(const std::string& path);
// The same as a stdio stream for reading ("rb"), or nullptr.
std::FILE* fopen_regular_file(const std::string& path);

}  // namespace vd::platform
