// The DOS file services: handles over Linux files, with DOS access and sharing modes, DOS error
// numbers, the DOS byte-range lock and commit.
//
// Every call returns 0 or a DOS error number (dos_error.h), which it also records as the last
// DOS error; results come back through reference arguments. Names are DOS names (dos_names.h).
// Handles are small numbers from 5 up (0 to 4 are DOS's standard devices, which the layer does
// not offer), at most kMaxHandles open at once (then 4), the lowest free one given first.
//
// Opens contend through their sharing modes (dos_share.h): a refused open gives 5 with extended
// error 32. The layer checks the access of each call itself: reading through a handle opened
// write-only, or writing through one opened read-only, gives 5. A refusal of the file system for
// permission reasons gives 5 too, so an engine that opens read/write can fall back to read-only.
//
// Byte-range locks (dos_lock) are exclusive, never wait, and belong to the open file: two opens
// in one process contend like two stations, and a duplicate of a handle shares its original's
// locks. A range that overlaps one this open already holds is refused as DOS refuses it. Beside
// DOS's exclusive lock there is a shared one (dos_lock_shared_wait): any number of opens may hold
// a range shared at once, while an exclusive lock of it keeps every other lock out. Locks are
// advisory: they keep out other locks, not reads and writes. Closing the last handle of an
// open file, or the end of the process, drops its locks and sharing claims.
//
// Nothing is buffered in the layer: every write reaches the system at once, commit forces it to
// the disk. A file observer (file_observer.h), when a test installs one, is told of every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace vd::platform {

// Access and sharing modes, with the values of the DOS open-mode byte (access | sharing).
enum class Access : uint8_t { read = 0x00, write = 0x01, read_write = 0x02 };
enum class Share : uint8_t {
  compatibility = 0x00,  // treated as deny-all
  deny_all = 0x10,
  deny_write = 0x20,
  deny_read = 0x30,
  deny_none = 0x40,
};
enum class Origin { start = 0, current = 1, end = 2 };

inline constexpr int kFirstHandle = 5;
inline constexpr int kMaxHandles = 250;

// Opens an existing regular file. A directory or a device gives 5.
int dos_open(std::string_view name, Access access, Share share, int& handle);
// The same with a DOS open-mode byte such as 0x42 (read/write, deny-none); an access or sharing
// value that DOS does not know gives 12.
int dos_open(std::string_view name, uint8_t mode, int& handle);

// Creates a file, or truncates an existing one, and opens it read/write in the compatibility
// mode. The directories are found regardless of case; an existing file that matches the last
// component regardless of case is the one truncated, else the new file gets the name as given.
// A file that another open has (anywhere) is refused with 5, extended 32, and left whole.
int dos_create(std::string_view name, int& handle);

// Closes a handle. Closing a duplicate (the open file still has other handles) commits the file
// to disk, as DOS does when a duplicate handle is closed.
int dos_close(int handle);
// Closes every handle the layer has open (before a command runs, and for tests).
void dos_close_all();

// Reads up to count bytes at the file position; done is short only at the end of the file.
int dos_read(int handle, void* buffer, size_t count, size_t& done);
// Writes count bytes at the file position. A count of 0 sets the file's size to the position, as
// DOS does. A full disk gives 5 with extended error 39, done telling how much was written.
int dos_write(int handle, const void* buffer, size_t count, size_t& done);
// The same at a given offset, in one call, leaving the file position where it was (the engine
// reads and writes its files by position).
int dos_read_at(int handle, uint64_t offset, void* buffer, size_t count, size_t& done);
int dos_write_at(int handle, uint64_t offset, const void* buffer, size_t count, size_t& done);
// Moves the file position; position is the new offset from the start. A position before the
// start gives 1.
int dos_seek(int handle, int64_t offset, Origin origin, uint64_t& position);

int dos_file_size(int handle, uint64_t& size);
// The system's descriptor behind a handle opened for writing, for a writer of this layer that
// works from a thread of its own (dos_write_queue.h, which takes a duplicate of it); valid until
// the handle is closed.
int dos_native_descriptor(int handle, int& fd);
// The Linux path a handle was opened on (empty for a handle not open).
std::string dos_handle_path(int handle);
// Truncates or extends (with zero bytes) the file to size; needs write access.
int dos_set_size(int handle, uint64_t size);

// Reserves disk space for the first size bytes (posix_fallocate: really allocated, not a sparse
// file, and without writing them), extending the file to size when it is shorter. A full disk
// gives 5 with extended error 39.
int dos_allocate(int handle, uint64_t size);

// Commits the file's data to disk (fdatasync).
int dos_commit(int handle);
// Commits the directory that holds the named file (or would hold it), so that the files created,
// renamed and deleted in it keep their names after a power cut. A file system that cannot commit
// a directory counts as done.
int dos_commit_directory(std::string_view name);
// A second handle of the same open file (same position, sharing claim and locks).
int dos_duplicate(int handle, int& duplicate);

// Locks bytes offset .. offset + length - 1 of the file for this open file. Fails at once with 33
// (lock violation) when another open holds any of them or this open holds an overlapping range.
// A length of 0 gives 1. A handle whose file could only be opened for reading cannot lock (5).
int dos_lock(int handle, uint32_t offset, uint32_t length);
// The same, but while another open holds the range it waits in the system for it to be given
// up, at most about timeout_ms milliseconds (then 33 as before), so a waiter takes the range the
// moment it is free and the caller still gets control back to look at Ctrl-Break.
int dos_lock_wait(int handle, uint32_t offset, uint32_t length, int timeout_ms);
// The same for a shared lock, which any number of opens may hold at once and which only an
// exclusive lock of another open keeps out. Needs a handle that reads (else 5).
int dos_lock_shared_wait(int handle, uint32_t offset, uint32_t length, int timeout_ms);
// Whether another open holds a lock on some of the bytes that keeps out a lock of this kind
// (shared: an exclusive lock; exclusive: any lock). Takes nothing. 0 or a DOS error (1 for a
// length of 0; a file system without locks gives its error, held stays false).
int dos_lock_test(int handle, uint32_t offset, uint32_t length, bool shared, bool& held);
// Unlocks a range exactly as it was locked through this open file; any other range gives 33.
int dos_unlock(int handle, uint32_t offset, uint32_t length);

// Whether the file behind handle is open through the layer elsewhere too (another station, or
// another open of this process); a handle of its own file counts only once.
int dos_open_elsewhere(int handle, bool& elsewhere);

// Deletes a file. A file open through the layer anywhere is refused with 5, extended 32; a
// directory gives 5.
int dos_delete(std::string_view name);
// Renames a file within its device. The new name must not name an existing file (5); a file
// that is open anywhere is refused with 5, extended 32.
int dos_rename(std::string_view from, std::string_view to);

// Flushes the disk buffers. The layer keeps none, so there is nothing to do.
void dos_disk_reset();

}  // namespace vd::platform
