/*
 * Adds record bytes at the end of the companion file, creating it when it cannot be opened, and
 * reports the error if a step fails.
 */
#include "runtime/files/set_aside.h"

#include "platform/dos_file.h"
#include "runtime/files/data_file.h"

namespace vd {

std::string set_aside_path(std::string_view data_path) { return companion_path(data_path, "BAD"); }

int keep_set_aside(std::string_view data_path, std::span<const uint8_t> bytes) {
  const std::string path = set_aside_path(data_path);
  int handle = -1;
  bool made = false;
  if (platform::dos_open(path, platform::Access::read_write, platform::Share::deny_write, handle) != 0) {
    if (const int e = platform::dos_create(path, handle)) return e;
    made = true;
  }
  uint64_t end = 0;
  size_t done = 0;
  // Each step runs only while e is 0, so the first error is kept and the handle is still closed.
  int e = platform::dos_file_size(handle, end);
  if (!e) e = platform::dos_write_at(handle, end, bytes.data(), bytes.size(), done);
  if (!e) e = platform::dos_commit(handle);
  platform::dos_close(handle);
  if (!e && made) e = platform::dos_commit_directory(path);
  return e;
}

}  // namespace vd
