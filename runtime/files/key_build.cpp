#include "runtime/files/key_build.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dos_file.h"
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

// Entries as the nodes hold them: a 4-byte record number and the key value.
class EntrySorter {
 public:
  EntrySorter(std::string_view key_path, size_t entry_size)
      : temp_path_(replace_extension(key_path, ".KTP")), entry_size_(entry_size) {
    limit_ = std::max<size_t>(1, key_build_settings().memory_limit / entry_size);
  }

  void add(uint32_t record, const KeyValue& value) {
    const size_t at = memory_.size();
    memory_.resize(at + entry_size_);
    put_u32(&memory_[at], record);
    std::copy(value.begin(), value.end(), memory_.begin() + static_cast<ptrdiff_t>(at + 4));
    ++total_;
    if (memory_.size() / entry_size_ >= limit_) write_run();
  }

  // After the last add: the entries in order, one at a time.
  void finish() {
    if (temp_) {
      if (!memory_.empty()) write_run();
      for (Run& r : runs_) load_head(r);
    } else {
      sort_memory();
    }
  }
  // The next entry in order (entry_size bytes), or nullptr at the end.
  const uint8_t* next() {
    if (!temp_) {
      if (cursor_ >= order_.size()) return nullptr;
      return &memory_[order_[cursor_++] * entry_size_];
    }
    Run* best = nullptr;
    for (Run& r : runs_)
      if (r.has_head && (!best || less(r.head.data(), best->head.data()))) best = &r;
    if (!best) return nullptr;
    current_ = best->head;
    load_head(*best);
    return current_.data();
  }
  uint32_t total() const { return total_; }
  uint32_t runs() const { return static_cast<uint32_t>(runs_.size()); }

 private:
  struct Run {
    uint64_t offset = 0;
    uint32_t count = 0, taken = 0;
    bool has_head = false;
    std::vector<uint8_t> head;
  };

  bool less(const uint8_t* a, const uint8_t* b) const {
    const size_t k = entry_size_ - 4;
    return compare_entries({a + 4, k}, get_u32(a), {b + 4, k}, get_u32(b)) < 0;
  }
  void sort_memory() {
    order_.resize(memory_.size() / entry_size_);
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](size_t a, size_t b) { return less(&memory_[a * entry_size_], &memory_[b * entry_size_]); });
    cursor_ = 0;
  }
  void write_run() {
    if (!temp_) temp_ = std::make_unique<BuildFile>(temp_path_, OpenKind::Other, true);
    sort_memory();
    std::vector<uint8_t> sorted(memory_.size());
    for (size_t i = 0; i < order_.size(); ++i)
      std::copy_n(&memory_[order_[i] * entry_size_], entry_size_, &sorted[i * entry_size_]);
    Run r;
    r.offset = temp_end_;
    r.count = static_cast<uint32_t>(order_.size());
    write_at(temp_->handle(), temp_end_, sorted.data(), sorted.size());
    temp_end_ += sorted.size();
    runs_.push_back(std::move(r));
    memory_.clear();
    order_.clear();
  }
  // The merge reads one head entry per run at a time.
  void load_head(Run& r) {
    r.has_head = r.taken < r.count;
    if (!r.has_head) return;
    r.head.resize(entry_size_);
    const uint64_t at = r.offset + uint64_t{r.taken} * entry_size_;
    if (read_at(temp_->handle(), at, r.head.data(), entry_size_) < entry_size_) {
      post_error(err::kInvalidKeyFile);
      halt(temp_->path(), err::kInvalidKeyFile);
    }
    ++r.taken;
  }

  std::string temp_path_;
  size_t entry_size_;
  size_t limit_;
  uint32_t total_ = 0;
  std::vector<uint8_t> memory_;
  std::vector<size_t> order_;
  size_t cursor_ = 0;
  std::unique_ptr<BuildFile> temp_;
  uint64_t temp_end_ = 0;
  std::vector<Run> runs_;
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

KeyBuildShape build_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                             const KeyEntrySource& source, DuplicateReport& report) {
  const uint16_t klen = key_length(file, key);
  const size_t entry_size = klen + 4u;
  const uint32_t c = key_node_capacity(klen);
  const bool keep_nulls = key.attributes & key_attr::kNulls;
  const bool report_duplicates = !(key.attributes & key_attr::kDuplicates);

  BuildFile out(path, (key.attributes & key_attr::kKindMask) == key_attr::kIndex ? OpenKind::Index : OpenKind::Key,
                false);
  EntrySorter sorter(path, entry_size);
  uint32_t record = 0;
  KeyValue value;
  while (source(record, value)) {
    value.resize(klen, 0);
    if (keep_nulls || !key_value_is_null(file, key, value)) sorter.add(record, value);
  }
  sorter.finish();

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
    out.close();
    return shape;
  }

  // Level sizes from the leaves up; node numbers from the root down.
  std::vector<uint32_t> sizes{ceil_div(shape.entries, c)};
  while (sizes.back() > 1) sizes.push_back(ceil_div(sizes.back(), c));
  std::vector<uint32_t> base(sizes.size());
  uint32_t next_number = 1;
  for (size_t l = sizes.size(); l-- > 0;) {
    base[l] = next_number;
    next_number += sizes[l];
  }
  shape.depth = static_cast<uint32_t>(sizes.size());
  shape.node_count = next_number - 1;
  shape.leaves = sizes[0];

  auto link = [&](KeyNode& node, size_t level, uint32_t j) {
    node.set_next(j + 1 < sizes[level] ? base[level] + j + 1 : 0);
    node.set_previous(j > 0 ? base[level] + j - 1 : 0);
    node.set_parent(level + 1 < sizes.size() ? base[level + 1] + j / c : 0);
  };

  // Leaves, with the last key value of each kept for the level above.
  std::vector<uint8_t> last_values;
  last_values.reserve(static_cast<size_t>(sizes[0]) * klen);
  KeyNode node(entry_size);
  uint32_t leaf = 0;
  KeyValue previous;
  uint32_t run_first = 0, first = 0, last = 0;
  bool in_run = false;
  while (const uint8_t* e = sorter.next()) {
    const uint32_t r = get_u32(e);
    std::span<const uint8_t> v(e + 4, klen);
    if (first == 0) first = r;
    if (report_duplicates && !previous.empty() && compare_key_values(previous, v) == 0) {
      report.report(out.path(), run_first, r, !in_run);
      in_run = true;
    } else {
      run_first = r;
      in_run = false;
      previous.assign(v.begin(), v.end());
    }
    last = r;
    node.append(r, v);
    if (node.count() == static_cast<int>(c)) {
      link(node, 0, leaf);
      write_at(out.handle(), uint64_t{base[0] + leaf} * kKeyNodeSize, node.bytes().data(), kKeyNodeSize);
      last_values.insert(last_values.end(), v.begin(), v.end());
      node.clear();
      ++leaf;
    }
  }
  if (node.count() > 0) {
    link(node, 0, leaf);
    write_at(out.handle(), uint64_t{base[0] + leaf} * kKeyNodeSize, node.bytes().data(), kKeyNodeSize);
    auto v = node.last_value();
    last_values.insert(last_values.end(), v.begin(), v.end());
    node.clear();
  }

  // Inner levels: an entry per node below, holding its number and its last key value.
  for (size_t level = 1; level < sizes.size(); ++level) {
    std::vector<uint8_t> upper;
    const uint32_t below = sizes[level - 1];
    for (uint32_t j = 0; j < sizes[level]; ++j) {
      node.clear();
      for (uint32_t k = j * c; k < below && k < (j + 1) * c; ++k)
        node.append(base[level - 1] + k, {&last_values[static_cast<size_t>(k) * klen], klen});
      link(node, level, j);
      write_at(out.handle(), uint64_t{base[level] + j} * kKeyNodeSize, node.bytes().data(), kKeyNodeSize);
      auto v = node.last_value();
      upper.insert(upper.end(), v.begin(), v.end());
    }
    last_values.swap(upper);
  }

  header.root_node = 1;
  header.entry_count = shape.entries;
  header.node_count = shape.node_count;
  header.last_leaf = base[0] + sizes[0] - 1;
  header.last_record = last;
  header.first_record = first;
  header.depth = static_cast<uint16_t>(shape.depth);
  uint8_t head[kKeyNodeSize] = {};
  header.write(head);
  write_at(out.handle(), 0, head, sizeof head);
  out.close();
  return shape;
}

}  // namespace vd
