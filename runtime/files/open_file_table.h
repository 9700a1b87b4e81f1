// The open-file table: every DOS file the engine opens (data, memo and key files, DOS text files,
// reports) with its full path, handle and owner. It names files in fatal messages, is listed in
// the error dump, and refuses a second registration of the same path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

enum class OpenKind : uint8_t { File, Key, Index, Memo, Dos, Report, Other };

struct OpenFileEntry {
  std::string path;     // full path, as given to the table
  int handle = -1;
  OpenKind kind = OpenKind::Other;
  const void* owner = nullptr;  // the control block the file belongs to
};

class OpenFileTable {
 public:
  // 0, 51 "FILE ALREADY OPEN" when the path (compared in capitals) is registered, or 8 when the
  // table is full.
  int add(std::string_view path, int handle, OpenKind kind, const void* owner);
  void remove(int handle);  // a handle missing from the table is left alone
  const OpenFileEntry* find(int handle) const;
  bool contains(std::string_view path) const;
  const std::vector<OpenFileEntry>& entries() const { return entries_; }
  void reset() { entries_.clear(); }

  static constexpr size_t kCapacity = 255;

 private:
  std::vector<OpenFileEntry> entries_;
};

OpenFileTable& open_files();

// The full path of a DOS name as the table keeps it: the file's absolute path. 0, or the DOS
// error of resolving it.
int full_path(std::string_view name, std::string& path);

}  // namespace vd
