// A key file: a B+ tree of 512-byte nodes whose leaves pair a key value with a record number.
// Entries are ordered by key value, then record number. The root stays in memory; every node
// written goes to the file at once and the header is written after every insert and delete,
// unless the nodes are written back (set_write_back): then they are held in memory with the
// header and go to the file, each once, at flush (the statements flush before they give the
// header lock back, so another station reading the file sees it whole). A node cache keeps the
// nodes read; whoever turns it on answers for it being valid (see distrust).
//
// Inserts past the last entry append to the rightmost leaf (sequential adds leave full leaves
// behind them); a full node inside the tree first gives one entry to a left neighbour with room,
// else splits by making a new left neighbour. A delete that empties a node unlinks it and writes
// it as zero bytes (node numbers are never reused); a root left with one child gives way to it.
//
// Positions name an entry by node and index and remember its record number and key value, so a
// walk can step along the leaf links and find its entry again after the file changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/files/file_declaration.h"
#include "runtime/files/key_node.h"
#include "runtime/files/key_node_cache.h"
#include "runtime/files/key_value.h"
#include "platform/dos_write_queue.h"
#include "platform/work_lane.h"
#include "runtime/core/errors.h"

namespace vd {

struct KeyPosition {
  uint32_t node = 0;    // the leaf
  uint16_t index = 0;   // the entry in it; equal to the leaf's count past the end
  uint32_t record = 0;  // the entry's record number (0 past the end)
  KeyValue value;       // the entry's key value (empty past the end)
  bool past_end() const { return record == 0; }
};

enum class KeySearch { Found, Before, PastEnd };

// The nodes each key file opened from now on keeps in memory: 6,144 (3 MiB), fewer where a test
// needs the cache to give nodes back with a small file.
size_t key_cache_nodes();
void set_key_cache_nodes(size_t nodes);
// Whether keys may take inserts on threads of their own (see insert_soon); on by default, where
// the machine has the processors for it.
void set_key_insert_lanes(bool on);

class KeyFile {
 public:
  KeyFile(const FileDeclaration& file, const KeyDeclaration& key);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  const KeyDeclaration& declaration() const { return key_; }
  uint16_t key_length() const { return key_length_; }
  uint8_t capacity() const { return capacity_; }
  bool is_index() const { return (key_.attributes & key_attr::kKindMask) == key_attr::kIndex; }
  bool duplicates_allowed() const { return key_.attributes & key_attr::kDuplicates; }
  bool stores_nulls() const { return key_.attributes & key_attr::kNulls; }

  // The header of an empty key as CREATE writes it.
  KeyHeader empty_header() const;

  // Creates (or empties) the file at path: the header of an empty key and node 1 as zero bytes,
  // 1024 bytes in all; the file is closed again. 0 or the DOS error of creating it.
  int create(std::string_view path);

  // Opens the file with the DOS open-mode byte of the data file (falling back to read-only
  // access), registers it and reads the header and the root. Returns 0; 46 when the file is
  // missing (for an INDEX a missing file gives 0 and leaves the key closed); another DOS error;
  // 51 or 8 from the open-file table; 8 when the memory for the root copy is not there; 38 for a
  // header shorter than 35 bytes; 27 for a header of another key length. Stops the program with
  // 42 when the duplicates, case or null bits differ from the declaration, and with 38 when the
  // root cannot be read.
  int open(std::string_view path, uint8_t mode);
  void close();
  bool is_open() const { return handle_ >= 0; }
  bool read_only() const { return read_only_; }
  int handle() const { return handle_; }
  const std::string& path() const { return path_; }
  const KeyHeader& header() const { return header_; }

  // Shared files: reread the header and the root node (another station may have changed them).
  // Held nodes are written back first.
  void refresh();
  // The same, but only after distrust: a key whose file nobody changed keeps what it holds.
  void refresh_if_stale();
  // What is held may no longer be what the file holds (another station may have changed it):
  // written-back nodes go to the file, the cached nodes are dropped, and refresh_if_stale will
  // reread the header and the root.
  void distrust();
  bool stale() const { return stale_; }
  // Keeps the nodes it reads in memory. Valid as long as nobody else changes the file: always
  // for a file opened exclusively; for a shared file while the data file's header shows no
  // change (the statements call distrust otherwise). A reread, closing or switching it off
  // drops what it holds.
  void set_node_cache(bool on);
  // Node and header writes held in memory until flush (needs the node cache). Off: every write
  // goes to the file at once.
  void set_write_back(bool on);
  bool write_back() const { return write_back_; }
  // Nodes given back from memory under the deferred commit go to the file from a thread of their
  // own (only for a file nobody else reads: every read here looks in that queue first, another
  // program's would not). Off by default; flush waits for them.
  void set_background_writes(bool on);
  // Writes the held node and header writes to the file (every statement ends with it, so the
  // usual case, nothing held, is decided here).
  void flush() {
    // Inserts still on the key's thread first: until they are done, the rest is the thread's.
    if (is_open() && (lane_busy_ || !gathered_.empty() || has_unwritten() || !queue_.idle())) write_out();
  }
  bool has_unwritten() const { return header_dirty_ || cache_.has_dirty(); }
  void write_header();
  // Writes what is held and commits the file to the disk when anything was written to it since
  // its last commit (a set closed cleanly has its keys on the disk).
  void commit_to_disk();

  // Nodes 1 .. node_count; any other number stops the program with 38. The root comes from and
  // goes to the in-memory copy as well as the file.
  void get_node(uint32_t n, KeyNode& node);
  void put_node(uint32_t n, const KeyNode& node);
  // Stops the program with the number and a context, naming the key file.
  [[noreturn]] void fatal(int number, std::string_view context) const;

  KeyValue build_value(const uint8_t* record) const;
  bool is_null(std::span<const uint8_t> value) const;

  // The first entry >= (value, record): Found when it is that entry, Before a larger one.
  KeySearch search(std::span<const uint8_t> value, uint32_t record, KeyPosition& pos);
  // The first entry whose key value is >= value: Found when equal.
  KeySearch search_first(std::span<const uint8_t> value, KeyPosition& pos);
  // True when an entry with the key value exists; remembers the leaf where it belongs for the
  // insert that follows.
  bool duplicate(std::span<const uint8_t> value);

  // Adds an entry (a null value is left out unless the key stores null entries).
  void insert(std::span<const uint8_t> value, uint32_t record);
  // The same insert, which under the deferred commit a key with background writes and no
  // tracked position hands to a thread of its own and does not wait for: ADD goes on with the
  // next key, and the program with the next card, while the key's nodes are read. Inserts are
  // done in the order given, so the file ends up byte for byte as insert would leave it. Every
  // other use of the key waits for them first (settle_inserts: the file control's key accessor,
  // flush, close), and a failure met there stops the program at that point, on its own thread.
  void insert_soon(std::span<const uint8_t> value, uint32_t record);
  void settle_inserts() {
    if (lane_busy_) finish_inserts();
    if (!gathered_.empty()) insert_gathered();
  }
  // While on, insert_soon only notes its entries, and the next other use of the key (or turning
  // it off) inserts them in key order, so that inserts into the same part of the tree follow one
  // another (a batch of cards whose keys lie all over the tree). The entries end up as the same
  // inserts one by one would leave them; only the nodes they sit in may differ. With `most`, no
  // more than that many entries wait: the one that makes them so many has them inserted, and the
  // node cache meanwhile takes no slots past kGatheringCacheNodes (inserts in key order need only
  // the nodes along their way; the memory goes to the entries instead). 0: no bound.
  void gather_inserts(bool on, size_t most = 0) {
    if (!on) settle_inserts();
    gathering_ = on;
    gather_most_ = on ? most : 0;
    cache_.limit_growth(gather_most_ != 0 ? kGatheringCacheNodes : 0);
    if (!on) std::vector<uint8_t>().swap(gathered_);
  }
  static constexpr size_t kGatheringCacheNodes = 1024;
  // The bytes an entry gathered takes.
  size_t gathered_entry_bytes() const { return 4 + size_t{key_length_}; }
  // The node cache's memory in use.
  size_t cache_bytes() const { return cache_.size() * kKeyNodeSize; }
  // Removes an entry: 0; 46 when it is not there, or when an emptied chain of nodes reaches the
  // root; 1019 when an emptied node has no entry in its parent. A null value that the key leaves
  // out touches nothing and gives 0. The caller turns a failure into a fatal stop.
  int remove(std::span<const uint8_t> value, uint32_t record);

  // Walks. Each gives false (and leaves pos alone) when there is no such entry.
  bool first(KeyPosition& pos);
  bool last(KeyPosition& pos);
  bool next(KeyPosition& pos);
  bool previous(KeyPosition& pos);
  // The n-th entry in key order, from 1.
  bool nth(uint32_t n, KeyPosition& pos);
  // The ordinal position of the first entry with the record number, from 1; 0 when none.
  uint32_t ordinal(uint32_t record);
  // The record numbers of leaf n's entries from index from on, at most max of them; next gets
  // the leaf after it (0 at the end).
  size_t leaf_records(uint32_t n, int from, uint32_t* out, size_t max, uint32_t& next);
  // Finds a position's entry again by its key value and record number after the file changed.
  // True when it is still there; otherwise pos names the entry that follows it (or past the end).
  bool refind(KeyPosition& pos);
  // A position that inserts and deletes keep pointing at the same entry (the data file's
  // sequential position); nullptr for none.
  void track(KeyPosition* pos) {
    settle_inserts();
    tracked_ = pos;
  }

 private:
  KeySearch locate(std::span<const uint8_t> value, uint32_t record, bool use_hint, KeyPosition& pos,
                   uint32_t* leaf_reached = nullptr);
  void fill(KeyPosition& pos, uint32_t n, const KeyNode& node, int index) const;
  void fill(KeyPosition& pos, uint32_t n, KeyNodeView node, int index) const;
  // Node n for reading, where it is held: valid until the next node is read or written.
  KeyNodeView peek_node(uint32_t n, bool inner = false);
  void read_root();
  void count_nodes_held();
  // The bound of every walk: the nodes the header counts, but never more than the file holds
  // (with the nodes this station has added since it looked).
  uint32_t walk_limit() const { return std::min(header_.node_count, nodes_held_); }
  uint32_t leftmost_leaf();
  void set_parent(uint32_t child, uint32_t parent);
  void replace_in_parent(uint32_t n, const KeyNode& node);
  void insert_inside(uint32_t n, KeyNode& node, int i, uint32_t number, std::span<const uint8_t> value, bool leaf);
  void append_at_end(std::span<const uint8_t> value, uint32_t record);
  void add_right_sibling(uint32_t old, uint32_t added, std::span<const uint8_t> value);
  int remove_empty(uint32_t n, KeyNode& node);
  void collapse_root(uint32_t remaining);
  void after_change();
  void zero_node(uint32_t n);
  void remember(uint32_t n, const KeyNode& node);
  void write_node_now(uint32_t n, const uint8_t* bytes);
  void write_nodes_now(uint32_t n, const uint8_t* bytes, size_t count);
  void give_back_nodes(uint32_t n, const uint8_t* bytes, size_t count);
  bool read_node(uint32_t n, uint8_t* bytes);
  void settle_background_writes();
  void write_out();
  void write_header_now();
  void finish_inserts();
  void insert_gathered();
  bool take_insert(const uint8_t* item);
  static constexpr size_t kQueueNodes = 256;  // 128 KiB of nodes on their way to the file

  const FileDeclaration& file_;
  const KeyDeclaration& key_;
  uint16_t key_length_;
  uint16_t entry_size_;
  uint8_t capacity_;
  int handle_ = -1;
  bool read_only_ = false;
  size_t reserved_ = 0;
  std::string path_;
  KeyHeader header_;
  uint32_t nodes_held_ = 0;  // see walk_limit
  KeyNode root_;
  uint32_t hint_leaf_ = 0;
  KeyValue hint_value_;
  KeyPosition* tracked_ = nullptr;
  KeyPosition found_;  // the search of insert and remove, kept so its value buffer is reused
  KeyNode peeked_;     // a node peek_node read from the file without a cache to hold it
  bool cache_on_ = false;
  bool write_back_ = false;
  bool header_dirty_ = false;
  bool written_ = false;  // since the last commit_to_disk
  bool stale_ = false;
  KeyNodeCache cache_{key_cache_nodes()};
  KeyNodeCache::Writer writer_;        // a node given back to make room
  KeyNodeCache::Writer direct_writer_;  // flush
  bool background_writes_ = false;
  platform::DosWriteQueue queue_{kKeyNodeSize, kQueueNodes};
  // Inserts on their way (insert_soon): record number, value length, value.
  static constexpr size_t kLaneInserts = 256;
  platform::WorkLane lane_{6 + size_t{key_length_}, kLaneInserts};
  bool lane_busy_ = false;  // inserts were handed over since the lane last settled
  bool gathering_ = false;
  size_t gather_most_ = 0;
  std::vector<uint8_t> gathered_;  // gathered inserts: record number, then the value
  bool lane_failed_ = false;  // the system gave no thread: inserts are done at once
  CaughtHalt lane_halt_;
};

}  // namespace vd
