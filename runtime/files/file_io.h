// Reading and writing the engine's DOS files. A read, write or seek that DOS refuses stops the
// program with the DOS error number; the context text is the file's full path from the open-file
// table followed by " :" and the extended error. A sharing violation with no other error pending
// stops it with 64 "SHARING VIOLATION". Short reads are not failures: callers judge them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vd {

// Bytes read at offset (fewer only at the end of the file).
size_t read_at(int handle, uint64_t offset, void* buffer, size_t count);
// Writes all count bytes at offset.
void write_at(int handle, uint64_t offset, const void* buffer, size_t count);
uint64_t file_size(int handle);
void set_file_size(int handle, uint64_t size);
// Commits the file's data to disk.
void commit(int handle);

// The deferred commit of the engine (file_statements.h): while it is on, the commits that ADD,
// PUT, DELETE and the memo writes would make are noted by the files and made later.
bool commits_deferred();
void set_commits_deferred(bool on);

// Copies the DOS layer's last error (with its extended error) into the run-time's error state and
// returns dos_error.
int note_dos_error(int dos_error);
// Stops the program for a refused DOS call on the handle.
[[noreturn]] void dos_failure(int handle, int dos_error);

}  // namespace vd
