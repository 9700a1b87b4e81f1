/*
 * Keeps the open files in one list in order of registration, searched from the front by path or by
 * handle. A path must pass the duplicate check before its entry goes in.
 */
#include "runtime/files/open_file_table.h"

#include "platform/dos_names.h"
#include "runtime/core/errors.h"

namespace vd {

bool OpenFileTable::contains(std::string_view path) const {
  for (const OpenFileEntry& e : entries_)
    if (platform::dos_same_name(e.path, path)) return true;
  return false;
}

int OpenFileTable::add(std::string_view path, int handle, OpenKind kind, const void* owner) {
  // Tested before the capacity, so a path already registered gives 51 even with all 255 places
  // taken.
  if (contains(path)) return err::kFileAlreadyOpen;
  if (entries_.size() >= kCapacity) return err::kInsufficientMemory;
  entries_.push_back({std::string(path), handle, kind, owner});
  return 0;
}

void OpenFileTable::remove(int handle) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->handle == handle) {
      // Erasing invalidates the iterator, so the loop has to end here.
      entries_.erase(it);
      return;
    }
}

// The result points into the vector itself: a later add, remove or reset can invalidate it.
const OpenFileEntry* OpenFileTable::find(int handle) const {
  for (const OpenFileEntry& e : entries_)
    if (e.handle == handle) return &e;
  return nullptr;
}

// Never destroyed: control blocks that outlive main still unregister their files from it.
OpenFileTable& open_files() {
  static OpenFileTable* table = new OpenFileTable;
  return *table;
}

int full_path(std::string_view name, std::string& path) { return platform::dos_full_path(name, path); }

}  // namespace vd
