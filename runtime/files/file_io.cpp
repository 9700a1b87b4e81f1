/*
 * Wraps the DOS layer's handle calls so that callers need no error paths: a refused call ends in
 * dos_failure, which notes the error, works out a file name and number, and halts. A process-wide
 * flag for deferred commits is also kept here, but nothing here acts on it.
 */
#include "runtime/files/file_io.h"

#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "runtime/core/errors.h"
#include "runtime/files/open_file_table.h"

namespace vd {

int note_dos_error(int dos_error) {
  // Zero leaves the previously noted error as it was.
  if (dos_error) {
    error_state().last_dos_error = dos_error;
    error_state().last_dos_extended = platform::dos_error_state().extended_error;
  }
  return dos_error;
}

void dos_failure(int handle, int dos_error) {
  note_dos_error(dos_error);
  const int extended = platform::dos_error_state().extended_error;
  // A thread of the engine's own names the file it was given: the open-file table is the
  // program's thread's.
  std::string where;
  if (const CaughtHalt* own = halts_caught()) where = own->file;
  else if (const OpenFileEntry* e = open_files().find(handle)) where = e->path;
  // An extended error of 32 on "CARS.DAT  " gives "CARS.DAT :32"; with no name found, the text
  // stays empty.
  if (!where.empty()) {
    while (!where.empty() && where.back() == ' ') where.pop_back();
    where += " :" + std::to_string(extended);
  }
  int number = dos_error;
  // Tested before post_error, so that only an error already pending keeps the DOS number.
  if (error_code() == 0 && extended == platform::dos_err::kSharingViolation) number = err::kSharingViolation;
  post_error(number);
  halt(where, number);
}

size_t read_at(int handle, uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  if (int e = platform::dos_read_at(handle, offset, buffer, count, done)) dos_failure(handle, e);
  return done;
}

void write_at(int handle, uint64_t offset, const void* buffer, size_t count) {
  if (count == 0) return;
  size_t done = 0;
  if (int e = platform::dos_write_at(handle, offset, buffer, count, done)) dos_failure(handle, e);
  // A write cut short without a DOS error is fatal too, as access denied.
  if (done != count) dos_failure(handle, platform::dos_fail(platform::dos_err::kAccessDenied));
}

uint64_t file_size(int handle) {
  uint64_t size = 0;
  if (int e = platform::dos_file_size(handle, size)) dos_failure(handle, e);
  return size;
}

void set_file_size(int handle, uint64_t size) {
  if (int e = platform::dos_set_size(handle, size)) dos_failure(handle, e);
}

namespace {
bool deferred_commits = false;
}

bool commits_deferred() { return deferred_commits; }
// Commits nothing itself: defer_commits flushes the held work before switching this off.
void set_commits_deferred(bool on) { deferred_commits = on; }

void commit(int handle) {
  if (int e = platform::dos_commit(handle)) dos_failure(handle, e);
}

}  // namespace vd
