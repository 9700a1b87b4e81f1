// The record statements the procedures call on their declared files: OPEN, SHARE, CREATE, CLOSE,
// SET, NEXT, PREVIOUS, SKIP, GET, ADD, PUT, DELETE, HOLD, RELEASE, BUILD and the functions
// RECORDS, EOF, BOF and POINTER. Each clears the error code first; a failure is either posted
// (the statement returns with the error code set) or fatal (the program halts), fixed per
// statement. Every statement on a file opened by SHARE follows the shared protocol: the header
// lock on byte 0 of the data file, the header reread, the change stamp noticed.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/files/file_declaration.h"

namespace vd {

// A key of a declared file, as a statement's argument.
struct KeyRef {
  DeclaredFile* file;
  size_t key;  // its place among the file's keys, from 0
};
inline KeyRef key_of(DeclaredFile& file, size_t key) { return {&file, key}; }

int open(DeclaredFile& file);
int share(DeclaredFile& file);
int create(DeclaredFile& file);
int close(DeclaredFile& file);
// Every data file still open, and every other file the engine registered (before a command runs).
void close_all_files();

void set(DeclaredFile& file);                  // physical order, from the start
void set(DeclaredFile& file, int32_t n);       // physical order, at record n
void set(DeclaredFile& file, KeyRef key);      // physical order, at the record buffer's key value
void set(KeyRef key);                          // key order, from the start
void set(KeyRef key, KeyRef by);               // key order, at the buffer's value of `by`
void set(KeyRef key, int32_t n);               // key order, at the n-th entry
// The same with a record number as the pointer argument: the first entry >= value and record.
void set(DeclaredFile& file, KeyRef key, uint32_t record);
void set(KeyRef key, KeyRef by, uint32_t record);

void next(DeclaredFile& file);
void previous(DeclaredFile& file);
void skip(DeclaredFile& file, int32_t n);

void get(DeclaredFile& file, int32_t n);
void get(DeclaredFile& file, KeyRef key);
void get(KeyRef key, int32_t n);

void add(DeclaredFile& file);
void put(DeclaredFile& file);
void erase(DeclaredFile& file);  // DELETE

void hold(DeclaredFile& file);
void hold(DeclaredFile& file, int seconds);
void release(DeclaredFile& file);
// The stale time-out: nothing or a negative value turns it off, 0 is a tenth of a second.
void stale_timeout(std::optional<int> seconds);

void build(DeclaredFile& file);
void build(KeyRef key);

int32_t records(DeclaredFile& file);
bool eof(DeclaredFile& file);
bool bof(DeclaredFile& file);
uint32_t pointer(DeclaredFile& file);
uint32_t pointer(KeyRef key);

// The deferred commit, an engine switch that is off unless a caller turns it on (the program's
// statements commit as always). While it is on, ADD, PUT and DELETE do not commit the data and
// memo files to disk, and a file opened exclusively keeps its key writes in memory (a shared
// file still writes its keys before each statement gives the header lock back, so other
// stations see whole trees). commit_deferred writes and commits everything held back; turning
// the switch off and CLOSE do it too. A program that stops before then loses the cards added
// since the switch went on (not those committed before it), and its key files may disagree with
// the data file: the file set check reports that and BUILD repairs it.
void defer_commits(bool on);
void commit_deferred();
bool commits_are_deferred();

// A pass over many records that never looks at their memos (the card table's totals, the
// listings, the exports) may have NEXT and PREVIOUS leave the memos unread: read_memos(file,
// false) until read_memos(file, true), or a MemosUnread for as long as it lives. Meanwhile NEXT
// and PREVIOUS leave the memo buffer blank; GET still reads the memo. A PUT of a record whose
// memo was not read leaves the memo as the file has it, whatever the buffer holds. OPEN, SHARE
// and CLOSE read memos again.
void read_memos(DeclaredFile& file, bool on);
class MemosUnread {
 public:
  explicit MemosUnread(DeclaredFile& file) : file_(file) { read_memos(file_, false); }
  ~MemosUnread() { read_memos(file_, true); }
  MemosUnread(const MemosUnread&) = delete;
  MemosUnread& operator=(const MemosUnread&) = delete;

 private:
  DeclaredFile& file_;
};

bool is_open(const DeclaredFile& file);
bool is_shared(const DeclaredFile& file);
bool is_read_only(const DeclaredFile& file);

// The engine's run-time state (stale time-out, timers, every file's control block) back to the
// start; open files are closed first. For tests.
void reset_file_engine();

}  // namespace vd
