// A watcher of every change the DOS file layer makes to the files and directories it works on:
// each write with its bytes, each change of a file's size, each commit of a file or a directory
// to the disk, each file created, renamed or deleted. Tests install one to learn, change by
// change, what the disk would hold after a power cut at any moment; nothing else does, and
// without one (the normal case) the layer only asks a null pointer.
//
// Calls come in the order the system is given the changes. The writer thread of a write queue
// (dos_write_queue.h) reports its writes from that thread, so an observer keeps its own lock.
// Paths are the full Linux paths the layer resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vd::platform {

class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // count bytes at offset reached the system (not yet the disk).
  virtual void wrote(const std::string& path, uint64_t offset, const void* bytes, size_t count) = 0;
  // The file's size was set (cut or extended with zero bytes).
  virtual void resized(const std::string& path, uint64_t size) = 0;
  // Everything written to the file before, and its size, is on the disk.
  virtual void committed(const std::string& path) = 0;
  // A file was created empty, or an existing one emptied (existed tells which).
  virtual void created(const std::string& path, bool existed) = 0;
  virtual void renamed(const std::string& from, const std::string& to) = 0;
  virtual void deleted(const std::string& path) = 0;
  // The names in the directory (files created, renamed and deleted in it) are on the disk.
  virtual void committed_directory(const std::string& directory) = 0;
};

// The observer, or nullptr (the default). The caller keeps it alive while it is installed.
void set_file_observer(FileObserver* observer);
FileObserver* file_observer();

}  // namespace vd::platform
