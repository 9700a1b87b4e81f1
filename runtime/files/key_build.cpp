#include "runtime/files/key_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_replace.h"
#include "runtime/core/bytes.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_io.h"
#include "runtime/files/key_node.h"
#include "runtime/files/open_file_table.h"

namespace vd {

KeyBuildSettings& key_build_settings() {
  static KeyBuildSettings settings;
  return settings;
}

namespace {

// A DOS file the build writes, registered in the open-file table so that a failure names it,
// and closed (and for the temporary file deleted) however the build ends.
class BuildFile {
 public:
  BuildFile(std::string_view path, OpenKind kind, bool delete_at_end) : delete_(delete_at_end) {
    full_path(path, path_);
    if (path_.empty()) path_ = std::string(path);
    int h = -1;
    if (int e = platform::dos_create(path, h)) {
      note_dos_error(e);
      post_error(e);
      halt(path_, e);
    }
    handle_ = h;
    registered_ = open_files().add(path_, h, kind, this) == 0;
  }
  ~BuildFile() { close(); }
  BuildFile(const BuildFile&) = delete;
  BuildFile& operator=(const BuildFile&) = delete;

  int handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // Closes the file and keeps it (it is about to be put in its place).
  void close_keeping() {
    delete_ = false;
    close();
  }
  void close() {
    if (handle_ < 0) return;
    if (registered_) open_files().remove(handle_);
    platform::dos_close(handle_);
    handle_ = -1;
    if (delete_) platform::dos_delete(path_);
  }

 private:
  std::string path_;
  int handle_ = -1;
  bool registered_ = false;
  bool delete_;
};

// The temporary sort file of one pass, made at the first run and deleted at the end.
class RunFile {
 public:
  explicit RunFile(std::string path) : path_(std::move(path)) {}
  // Appends the bytes and gives their offset.
  uint64_t append(const uint8_t* bytes, size_t count) {
    if (!file_) file_ = std::make_unique<BuildFile>(path_, OpenKind::Other, true);
    const uint64_t at = end_;
    write_at(file_->handle(), at, bytes, count);
    end_ += count;
    return at;
  }
  void read(uint64_t at, uint8_t* bytes, size_t count) {
    if (read_at(file_->handle(), at, bytes, count) < count) {
      post_error(err::kInvalidKeyFile);
      halt(file_->path(), err::kInvalidKeyFile);
    }
  }

 private:
  std::string path_;
  std::unique_ptr<BuildFile> file_;
  uint64_t end_ = 0;
};

// The entries of one key. They are held in the order in which bytes compare as entries compare:
// the key value, then the record number most significant byte first, so that one memcmp orders
// two entries; the first eight bytes of each are kept beside its place to settle most
// comparisons without touching the entry.
class EntrySorter {
 public:
  EntrySorter(RunFile& runs, size_t entry_size) : runs_(runs), entry_size_(entry_size) {}

  void set_limit(size_t bytes) { limit_ = std::max<size_t>(1, bytes / entry_size_); }
  void add(uint32_t record, const uint8_t* value) {
    if (memory_.capacity() == 0) memory_.reserve(limit_ * entry_size_);
    const size_t at = memory_.size();
    memory_.resize(at + entry_size_);
    uint8_t* e = &memory_[at];
    std::memcpy(e, value, entry_size_ - 4);
    put_be32(e + entry_size_ - 4, record);
    ++total_;
    if (memory_.size() / entry_size_ >= limit_) write_run();
  }

  // After the last add: the entries in order, one at a time.
  void finish() {
    if (!runs_list_.empty()) {
      if (!memory_.empty()) write_run();
      std::vector<uint8_t>().swap(memory_);
      start_merge();
    } else {
      sort_memory();
      cursor_ = 0;
    }
  }
  // After the last add of every key: entries kept in memory go to the sort file when this key
  // has runs there already, so that only the key being finished holds memory.
  void spill() {
    if (!runs_list_.empty() && !memory_.empty()) write_run();
  }
  // The next entry in order (entry_size bytes, in the sorting layout), or nullptr at the end.
  const uint8_t* next() {
    if (runs_list_.empty()) {
      if (cursor_ >= order_.size()) return nullptr;
      return &memory_[order_[cursor_++].at];
    }
    if (heap_.empty()) return nullptr;
    // The smallest head is on top of the heap: hand it out, step its run on and let it sink.
    std::pop_heap(heap_.begin(), heap_.end(), heap_order());
    Reader& r = readers_[heap_.back()];
    std::memcpy(current_.data(), r.head(), entry_size_);
    if (advance(r)) std::push_heap(heap_.begin(), heap_.end(), heap_order());
    else heap_.pop_back();
    return current_.data();
  }
  uint32_t total() const { return total_; }
  uint32_t runs() const { return static_cast<uint32_t>(runs_list_.size()); }

 private:
  struct Ref {
    uint64_t prefix;
    size_t at;
  };
  struct Run {
    uint64_t offset = 0;
    uint32_t count = 0;
  };
  // A run being merged: a piece of it in memory at a time.
  struct Reader {
    uint64_t next_offset = 0;
    uint32_t left = 0;  // entries not yet read from the file
    std::vector<uint8_t> piece;
    size_t at = 0, entries = 0, entry_size = 0;
    const uint8_t* head() const { return &piece[at * entry_size]; }
  };

  static void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
  }
  uint64_t prefix_of(const uint8_t* e) const {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < entry_size_ ? e[i] : 0);
    return p;
  }
  bool less(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, entry_size_) < 0; }

  void sort_memory() {
    const size_t n = memory_.size() / entry_size_;
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = {prefix_of(&memory_[i * entry_size_]), i * entry_size_};
    const size_t rest = entry_size_ > 8 ? entry_size_ - 8 : 0;
    std::sort(order_.begin(), order_.end(), [&](const Ref& a, const Ref& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return rest != 0 && std::memcmp(&memory_[a.at + 8], &memory_[b.at + 8], rest) < 0;
    });
  }
  void write_run() {
    sort_memory();
    constexpr size_t kStage = 64 * 1024;
    std::vector<uint8_t> stage;
    stage.reserve(kStage + entry_size_);
    Run r;
    r.count = static_cast<uint32_t>(order_.size());
    bool first = true;
    auto flush = [&] {
      const uint64_t at = runs_.append(stage.data(), stage.size());
      if (first) r.offset = at;
      first = false;
      stage.clear();
    };
    for (const Ref& ref : order_) {
      stage.insert(stage.end(), &memory_[ref.at], &memory_[ref.at] + entry_size_);
      if (stage.size() >= kStage) flush();
    }
    if (!stage.empty()) flush();
    runs_list_.push_back(r);
    memory_.clear();
    order_.clear();
  }

  // The merge reads each run a piece at a time; the pieces of all runs together take about the
  // sort memory of one key.
  void start_merge() {
    const size_t per_run = std::max<size_t>(1, std::min<size_t>(limit_ / runs_list_.size(), 64 * 1024 / entry_size_ + 1));
    readers_.resize(runs_list_.size());
    current_.resize(entry_size_);
    for (size_t i = 0; i < runs_list_.size(); ++i) {
      Reader& rd = readers_[i];
      rd.next_offset = runs_list_[i].offset;
      rd.left = runs_list_[i].count;
      rd.entry_size = entry_size_;
      rd.piece.resize(per_run * entry_size_);
      if (refill(rd)) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(), heap_order());
  }
  bool refill(Reader& rd) {
    if (rd.left == 0) return false;
    const size_t n = std::min<size_t>(rd.left, rd.piece.size() / entry_size_);
    runs_.read(rd.next_offset, rd.piece.data(), n * entry_size_);
    rd.next_offset += n * entry_size_;
    rd.left -= static_cast<uint32_t>(n);
    rd.at = 0;
    rd.entries = n;
    return true;
  }
  bool advance(Reader& rd) {
    if (++rd.at < rd.entries) return true;
    return refill(rd);
  }
  // std::*_heap keep the greatest on top: the order is reversed so the smallest head is.
  struct HeapOrder {
    const EntrySorter* s;
    bool operator()(size_t a, size_t b) const { return s->less(s->readers_[b].head(), s->readers_[a].head()); }
  };
  HeapOrder heap_order() const { return {this}; }

  RunFile& runs_;
  size_t entry_size_;
  size_t limit_ = 1;
  uint32_t total_ = 0;
  std::vector<uint8_t> memory_;
  std::vector<Ref> order_;
  size_t cursor_ = 0;
  std::vector<Run> runs_list_;
  std::vector<Reader> readers_;
  std::vector<size_t> heap_;
  std::vector<uint8_t> current_;
};

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

}  // namespace

void DuplicateReport::put_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  write_at(handle_, offset_, line.data(), line.size());
  offset_ += line.size();
}

void DuplicateReport::report(std::string_view key_path, uint32_t run_first, uint32_t record, bool first_of_run) {
  if (handle_ < 0) {
    path_ = replace_extension(key_path, ".BLD");
    int h = -1;
    if (int e = platform::dos_create(path_, h)) {
      note_dos_error(e);
      post_error(e);
      halt(path_, e);
    }
    handle_ = h;
    offset_ = 0;
    open_files().add(path_, h, OpenKind::Report, this);
  }
  if (key_path != last_key_) {
    put_line(std::string(last_key_.empty() ? "" : "\r\n") + "The Following record numbers are duplicates for:");
    put_line(key_path);
    last_key_ = std::string(key_path);
  }
  if (first_of_run) {
    put_line("");
    put_line("RECORD NUMBER: " + std::to_string(run_first));
  }
  put_line("RECORD NUMBER: " + std::to_string(record));
  found_ = true;
}

void DuplicateReport::close() {
  if (handle_ < 0) return;
  open_files().remove(handle_);
  platform::dos_close(handle_);
  handle_ = -1;
}

namespace {

// Writes the nodes of a compact tree as its entries arrive in order: the leaves, a piece of
// neighbouring leaves at a time, and for each level above the one node being filled, written
// when it is full or holds the last entry of its level.
class TreeWriter {
 public:
  TreeWriter(int handle, uint32_t entries, uint32_t capacity, uint16_t key_length)
      : handle_(handle), c_(capacity), klen_(key_length), entry_size_(key_length + 4u) {
    sizes_.push_back(ceil_div(entries, c_));
    while (sizes_.back() > 1) sizes_.push_back(ceil_div(sizes_.back(), c_));
    base_.resize(sizes_.size());
    uint32_t next_number = 1;
    for (size_t l = sizes_.size(); l-- > 0;) {
      base_[l] = next_number;
      next_number += sizes_[l];
    }
    node_count_ = next_number - 1;
    for (size_t l = 0; l < sizes_.size(); ++l) open_.emplace_back(entry_size_);
    done_.assign(sizes_.size(), 0);
    added_.assign(sizes_.size(), 0);
  }

  uint32_t depth() const { return static_cast<uint32_t>(sizes_.size()); }
  uint32_t node_count() const { return node_count_; }
  uint32_t leaves() const { return sizes_[0]; }
  uint32_t last_leaf() const { return base_[0] + sizes_[0] - 1; }

  void add_leaf_entry(uint32_t record, std::span<const uint8_t> value) { add(0, record, value); }
  void finish() { flush_leaves(); }

 private:
  void link(KeyNode& node, size_t level, uint32_t j) const {
    node.set_next(j + 1 < sizes_[level] ? base_[level] + j + 1 : 0);
    node.set_previous(j > 0 ? base_[level] + j - 1 : 0);
    node.set_parent(level + 1 < sizes_.size() ? base_[level + 1] + j / c_ : 0);
  }
  // One entry into the node being filled at level; entries of the level below count to know
  // which is the last of a level.
  void add(size_t level, uint32_t number, std::span<const uint8_t> value) {
    KeyNode& node = open_[level];
    node.append(number, value);
    ++added_[level];
    const uint64_t level_entries = level == 0 ? total_entries() : sizes_[level - 1];
    if (node.count() < static_cast<int>(c_) && added_[level] < level_entries) return;
    const uint32_t j = done_[level]++;
    link(node, level, j);
    if (level == 0) {
      const size_t at = leaf_piece_.size();
      leaf_piece_.resize(at + kKeyNodeSize);
      std::memcpy(&leaf_piece_[at], node.bytes().data(), kKeyNodeSize);
      if (leaf_piece_.size() >= kPiece) flush_leaves();
    } else {
      write_at(handle_, uint64_t{base_[level] + j} * kKeyNodeSize, node.bytes().data(), kKeyNodeSize);
    }
    if (level + 1 < sizes_.size()) {
      const auto last = node.last_value();
      last_.assign(last.begin(), last.end());
      node.clear();
      add(level + 1, base_[level] + j, last_);
    } else {
      node.clear();
    }
  }
  uint64_t total_entries() const { return entries_known_; }
  void flush_leaves() {
    if (leaf_piece_.empty()) return;
    write_at(handle_, uint64_t{base_[0] + leaves_written_} * kKeyNodeSize, leaf_piece_.data(), leaf_piece_.size());
    leaves_written_ += static_cast<uint32_t>(leaf_piece_.size() / kKeyNodeSize);
    leaf_piece_.clear();
  }

 public:
  void set_entries(uint64_t n) { entries_known_ = n; }

 private:
  static constexpr size_t kPiece = 128 * kKeyNodeSize;
  int handle_;
  uint32_t c_;
  uint16_t klen_;
  size_t entry_size_;
  std::vector<uint32_t> sizes_, base_;
  uint32_t node_count_ = 0;
  std::vector<KeyNode> open_;
  std::vector<uint32_t> done_;
  std::vector<uint64_t> added_;
  uint64_t entries_known_ = 0;
  std::vector<uint8_t> leaf_piece_;
  uint32_t leaves_written_ = 0;
  KeyValue last_;
};

}  // namespace

std::string temporary_key_path(std::string_view key_path) {
  const size_t sep = key_path.find_last_of("\\/:");
  const size_t point = key_path.rfind('.');
  if (point == std::string_view::npos || (sep != std::string_view::npos && point < sep))
    return std::string(key_path) + ".NEW";
  std::string p(key_path);
  if (point + 1 < p.size()) p[point + 1] = 'N';
  else p += "NEW";
  return p;
}

struct KeySetBuild::Impl {
  struct Key {
    std::string path;  // the key file's full path, as the report names it
    const KeyDeclaration* declaration;
    uint16_t klen;
    std::unique_ptr<EntrySorter> sorter;
  };
  Impl(std::string_view run_path, const FileDeclaration& f) : runs(std::string(run_path)), file(f) {}
  RunFile runs;
  const FileDeclaration& file;
  std::vector<Key> keys;
  bool sealed = false;
};

KeySetBuild::KeySetBuild(std::string_view run_path, const FileDeclaration& file) : impl_(new Impl(run_path, file)) {}
KeySetBuild::~KeySetBuild() { delete impl_; }

size_t KeySetBuild::add_key(std::string_view path, const KeyDeclaration& key) {
  Impl::Key k;
  full_path(path, k.path);
  if (k.path.empty()) k.path = std::string(path);
  k.declaration = &key;
  k.klen = key_length(impl_->file, key);
  k.sorter = std::make_unique<EntrySorter>(impl_->runs, k.klen + 4u);
  impl_->keys.push_back(std::move(k));
  return impl_->keys.size() - 1;
}

void KeySetBuild::add(size_t i, uint32_t record, const uint8_t* value) {
  if (!impl_->sealed) {
    // The memory limit is shared by the keys of the pass.
    impl_->sealed = true;
    for (Impl::Key& k : impl_->keys) k.sorter->set_limit(key_build_settings().memory_limit / impl_->keys.size());
  }
  Impl::Key& k = impl_->keys[i];
  const bool keep_nulls = k.declaration->attributes & key_attr::kNulls;
  if (keep_nulls || !key_value_is_null(impl_->file, *k.declaration, {value, k.klen})) k.sorter->add(record, value);
}

KeyBuildShape KeySetBuild::finish(size_t i, DuplicateReport& report) {
  if (!impl_->sealed) {
    impl_->sealed = true;
    for (Impl::Key& k : impl_->keys) k.sorter->set_limit(key_build_settings().memory_limit / impl_->keys.size());
  }
  for (Impl::Key& k : impl_->keys) k.sorter->spill();
  Impl::Key& k = impl_->keys[i];
  const KeyDeclaration& key = *k.declaration;
  const uint16_t klen = k.klen;
  const size_t entry_size = klen + 4u;
  const uint32_t c = key_node_capacity(klen);
  const bool report_duplicates = !(key.attributes & key_attr::kDuplicates);
  EntrySorter& sorter = *k.sorter;
  sorter.finish();

  const std::string temporary = temporary_key_path(k.path);
  BuildFile out(temporary, (key.attributes & key_attr::kKindMask) == key_attr::kIndex ? OpenKind::Index : OpenKind::Key,
                true);
  KeyBuildShape shape;
  shape.entries = sorter.total();
  shape.runs = sorter.runs();
  KeyHeader header;
  header.key_attributes = key.attributes;
  header.node_capacity = static_cast<uint8_t>(c);
  header.component_count = static_cast<uint8_t>(key.components.size());
  header.entry_size = static_cast<uint16_t>(entry_size);

  if (shape.entries == 0) {
    uint8_t bytes[2 * kKeyNodeSize] = {};
    header.write(bytes);
    write_at(out.handle(), 0, bytes, sizeof bytes);
  } else {
    TreeWriter tree(out.handle(), shape.entries, c, klen);
    tree.set_entries(shape.entries);
    shape.depth = tree.depth();
    shape.node_count = tree.node_count();
    shape.leaves = tree.leaves();
    KeyValue previous;
    uint32_t run_first = 0, first = 0, last = 0;
    bool in_run = false;
    while (const uint8_t* e = sorter.next()) {
      const uint32_t r = static_cast<uint32_t>(e[klen]) << 24 | static_cast<uint32_t>(e[klen + 1]) << 16 |
                         static_cast<uint32_t>(e[klen + 2]) << 8 | e[klen + 3];
      std::span<const uint8_t> v(e, klen);
      if (first == 0) first = r;
      if (report_duplicates && !previous.empty() && std::memcmp(previous.data(), e, klen) == 0) {
        report.report(k.path, run_first, r, !in_run);
        in_run = true;
      } else {
        run_first = r;
        in_run = false;
        previous.assign(v.begin(), v.end());
      }
      last = r;
      tree.add_leaf_entry(r, v);
    }
    tree.finish();
    header.root_node = 1;
    header.entry_count = shape.entries;
    header.node_count = shape.node_count;
    header.last_leaf = tree.last_leaf();
    header.last_record = last;
    header.first_record = first;
    header.depth = static_cast<uint16_t>(shape.depth);
    uint8_t head[kKeyNodeSize] = {};
    header.write(head);
    write_at(out.handle(), 0, head, sizeof head);
  }
  // Whole and on the disk before it takes the old file's place.
  commit(out.handle());
  out.close_keeping();
  if (const int e = platform::dos_replace(temporary, k.path)) {
    note_dos_error(e);
    post_error(e);
    platform::dos_delete(temporary);
    halt(k.path, e);
  }
  return shape;
}

KeyBuildShape build_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                             const KeyEntrySource& source, DuplicateReport& report) {
  KeySetBuild build(replace_extension(path, ".KTP"), file);
  const size_t i = build.add_key(path, key);
  const uint16_t klen = key_length(file, key);
  uint32_t record = 0;
  KeyValue value;
  while (source(record, value)) {
    value.resize(klen, 0);
    build.add(i, record, value.data());
  }
  return build.finish(i, report);
}

}  // namespace vd
