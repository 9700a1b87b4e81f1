// The memo file (".MEM") of a data file with a memo: a 6-byte header (signature "M3" and the
// first block of the free chain) and 256-byte blocks numbered from 1. A memo is a chain of blocks,
// each holding the number of the next block (0 = last) and up to 252 bytes of text; the text
// stops at the memo's last non-blank character and the rest of the last block is zero.
//
// Every chain the file names is checked before it is used: a block number outside the file, a
// block that cannot be read whole or a chain that comes back on itself gives 60 "INVALID MEMO
// FILE", and nothing is written. A new memo is committed to disk before the call returns, so a
// record that names it never reaches the disk before its notes; a chain is never written over
// while a record may still name it on the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "runtime/files/read_window.h"
#include "runtime/files/write_behind.h"

namespace vd {

inline constexpr uint16_t kMemoSignature = 0x334D;  // "M3"
inline constexpr size_t kMemoHeaderSize = 6, kMemoBlockSize = 256, kMemoTextSize = 252;

// The memo file of an open data file.
struct MemoFile {
  std::string path;
  int handle = -1;
  uint32_t free_head = 0;   // as last read from or written to the memo header
  uint16_t crc = 0;         // CRC-16/ARC of the memo buffer as last read or written
  // A read keeps a copy of the buffer instead, and the CRC is made from it when an update asks
  // for it (memo_crc): a walk reads many memos and changes few.
  bool crc_pending = false;
  std::vector<uint8_t> as_read;
  uint32_t crc_link = 0;    // the chain read, and the buffer's length
  size_t crc_length = 0;
  bool encrypted = false;   // block text is scrambled with key
  uint16_t key = 0;
  bool alone = false;       // the data file is opened exclusively: nobody else writes the memo
  // Blocks read in pieces, as the data file's window (a shared file's only under its header lock).
  ReadWindow window;
  std::vector<uint8_t> block_scratch;  // a block read past the window
  // A commit held back by the deferred commit (commits_deferred), made by commit_memo_file.
  bool commit_pending = false;
  // Under the deferred commit, blocks appended one after the other are held and written in one
  // piece; settle (set by the data file) writes out everything its file set holds back, before a
  // read or another write, and with direct notes that a write went straight to the file.
  WriteBehind behind;
  std::function<void(bool direct)> settle;
  // And settle_piece writes out the memo's own piece alone (it is full), nothing of the data file.
  std::function<void()> settle_piece;
  // Blocks of chains that PUT and DELETE gave up, for memo_give_back.
  std::vector<uint32_t> given_up;
  bool unsynced = false;  // written since its last commit

  bool is_open() const { return handle >= 0; }
};

// Bytes of a memo buffer up to and including its last non-blank character.
size_t memo_text_length(std::span<const uint8_t> buffer);
// Blocks a memo buffer takes.
inline size_t memo_blocks_needed(std::span<const uint8_t> buffer) {
  return (memo_text_length(buffer) + kMemoTextSize - 1) / kMemoTextSize;
}

// The CRC of the memo buffer as last read or written.
uint16_t memo_crc(MemoFile& memo);
// The buffer counts as the memo last read: an update of it changes nothing.
void memo_taken_as_read(MemoFile& memo, std::span<const uint8_t> buffer);

// Creates (or empties) the memo file: its header alone, with an empty free chain. 0 or the DOS
// error of creating it; a header that cannot be written stops the program.
int create_memo_file(std::string_view path);

// Opens the memo file with the DOS open mode (falling back to read-only access with the same
// sharing bits), registers it as owned by owner and reads its header. 0, the DOS error of opening
// it, 51 or 8 from the open-file table, or 60 when the header is short or lacks the signature; on
// a failure nothing stays open.
int open_memo_file(MemoFile& memo, std::string_view path, uint8_t dos_mode, const void* owner);
void close_memo_file(MemoFile& memo);
// Makes a commit that the deferred commit held back.
void commit_memo_file(MemoFile& memo);
// Commits the file now when anything was written to it since its last commit.
void commit_memo_now(MemoFile& memo);

// Rereads the memo header: 0, or 60 when it is short or lacks the signature.
int read_memo_header(MemoFile& memo);
void write_memo_header(MemoFile& memo);

// Writes a new memo from the buffer and gives its first block in link (0 for a blank memo). Blocks
// come from the free chain first, then are appended at the end of the file. 0 or 60.
int memo_write(MemoFile& memo, std::span<const uint8_t> buffer, uint32_t& link);
// Reads the memo of link into the buffer (blanks when link is 0). 0 or 60.
int memo_read(MemoFile& memo, uint32_t link, std::span<uint8_t> buffer);
// Writes the buffer as a new memo when its CRC differs from the one last read or written (a
// blank buffer gives link 0) and gives up the old chain of link; link is updated. 0 or 60.
int memo_update(MemoFile& memo, std::span<const uint8_t> buffer, uint32_t& link);
// Gives up the chain of link; link becomes 0. 0 or 60.
int memo_free(MemoFile& memo, uint32_t& link);
// A chain given up stays out of every chain until the record that named it no longer does on
// the disk: the statement commits the data file first, then this puts the blocks on the free
// chain (the memo header is read again first in a shared file, whose caller holds the header
// lock). The blocks go to the disk with the memo file's next commit. 0 or 60.
int memo_give_back(MemoFile& memo);

// The blocks of the chain that starts at first, checked as every chain is (in the file, read whole,
// no block twice): 0 or 60. At most limit blocks are followed when limit is not 0.
int memo_chain(MemoFile& memo, uint32_t first, std::vector<uint32_t>& blocks, size_t limit = 0);
// Whole blocks the file holds now.
uint32_t memo_block_count(const MemoFile& memo);

}  // namespace vd
