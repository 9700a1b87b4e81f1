#include "runtime/files/key_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dos_file.h"
#include "platform/memory.h"
#include "runtime/core/errors.h"
#include "runtime/files/file_io.h"
#include "runtime/files/open_file_table.h"

namespace vd {

namespace {

constexpr int kInternalError = 1019;
constexpr int kDataFileMismatch = 27;  // DATA FILE DOES NOT MATCH PROGRAM

constexpr size_t kCacheNodes = 6144;
size_t cache_nodes = kCacheNodes;

bool equal_values(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

size_t key_cache_nodes() { return cache_nodes; }
void set_key_cache_nodes(size_t nodes) { cache_nodes = nodes; }

namespace {
bool insert_lanes = true;
}

void set_key_insert_lanes(bool on) { insert_lanes = on; }

KeyFile::KeyFile(const FileDeclaration& file, const KeyDeclaration& key)
    : file_(file),
      key_(key),
      key_length_(vd::key_length(file, key)),
      entry_size_(static_cast<uint16_t>(key_length_ + 4)),
      capacity_(key_node_capacity(key_length_)),
      root_(entry_size_),
      peeked_(entry_size_),
      writer_([this](uint32_t n, const uint8_t* bytes, size_t count) { give_back_nodes(n, bytes, count); }),
      direct_writer_([this](uint32_t n, const uint8_t* bytes, size_t count) { write_nodes_now(n, bytes, count); }) {}

// A key file still open at the end is closed without writing what it held back: that is what a
// program that stops leaves behind (the statements close their files themselves).
KeyFile::~KeyFile() {
  lane_.stop();  // the inserts handed over are done; a failure among them is not reported
  lane_busy_ = false;
  if (!is_open()) return;
  queue_.drain();  // what the system was already given still reaches the file
  header_dirty_ = false;
  gathered_.clear();
  cache_.clear();
  close();
}

KeyHeader KeyFile::empty_header() const {
  KeyHeader h;
  h.key_attributes = key_.attributes;
  h.node_capacity = capacity_;
  h.component_count = static_cast<uint8_t>(key_.components.size());
  h.entry_size = entry_size_;
  return h;
}

void KeyFile::fatal(int number, std::string_view context) const {
  post_error(number);
  std::string where(context);
  if (!path_.empty()) where += (where.empty() ? "" : " ") + path_;
  halt(where, number);
}

int KeyFile::create(std::string_view path) {
  int h = -1;
  if (int e = platform::dos_create(path, h)) return note_dos_error(e);
  std::string full;
  full_path(path, full);
  const bool registered = open_files().add(full, h, OpenKind::Key, this) == 0;
  uint8_t bytes[2 * kKeyNodeSize] = {};
  empty_header().write(bytes);
  write_at(h, 0, bytes, sizeof bytes);
  commit(h);
  if (registered) open_files().remove(h);
  platform::dos_close(h);
  return 0;
}

int KeyFile::open(std::string_view path, uint8_t mode) {
  if (is_open()) close();
  std::string full;
  if (int e = full_path(path, full)) return e == platform::dos_err::kFileNotFound || e == platform::dos_err::kPathNotFound
                                                ? (is_index() ? 0 : err::kKeyMustBeRebuilt)
                                                : note_dos_error(e);
  if (open_files().contains(full)) return err::kFileAlreadyOpen;

  int h = -1;
  bool read_only = false;
  int e = platform::dos_open(path, mode, h);
  if (e == platform::dos_err::kAccessDenied) {
    e = platform::dos_open(path, static_cast<uint8_t>((mode & 0xF0) | static_cast<uint8_t>(platform::Access::read)), h);
    read_only = e == 0;
  }
  if (e == platform::dos_err::kFileNotFound || e == platform::dos_err::kPathNotFound)
    return is_index() ? 0 : err::kKeyMustBeRebuilt;
  if (e) return note_dos_error(e);

  auto refuse = [&](int number) {
    open_files().remove(h);
    platform::dos_close(h);
    return number;
  };
  if (int r = open_files().add(full, h, is_index() ? OpenKind::Index : OpenKind::Key, this)) {
    platform::dos_close(h);
    return r;
  }
  const size_t wanted = kKeyNodeSize + 2 * key_length_;
  if (!platform::conventional_memory().reserve(wanted)) return refuse(err::kInsufficientMemory);

  uint8_t head[kKeyHeaderSize];
  if (read_at(h, 0, head, sizeof head) < sizeof head) {
    platform::conventional_memory().release(wanted);
    return refuse(err::kInvalidKeyFile);
  }
  KeyHeader stored;
  stored.read(head);
  if (stored.entry_size != entry_size_) {
    platform::conventional_memory().release(wanted);
    return refuse(kDataFileMismatch);
  }
  if (cache_.capacity() != key_cache_nodes()) cache_.set_capacity(key_cache_nodes());
  handle_ = h;
  read_only_ = read_only;
  reserved_ = wanted;
  path_ = full;
  header_ = stored;
  count_nodes_held();
  constexpr uint8_t kDeclaredBits = key_attr::kDuplicates | key_attr::kNoCase | key_attr::kNulls;
  if ((stored.key_attributes & kDeclaredBits) != (key_.attributes & kDeclaredBits))
    fatal(err::kInvalidKeyDeclaration, "");
  hint_leaf_ = 0;
  read_root();
  return 0;
}

void KeyFile::close() {
  if (!is_open()) return;
  flush();
  lane_failed_ = false;
  open_files().remove(handle_);
  platform::dos_close(handle_);
  platform::conventional_memory().release(reserved_);
  reserved_ = 0;
  handle_ = -1;
  read_only_ = false;
  hint_leaf_ = 0;
  tracked_ = nullptr;
  cache_on_ = false;
  write_back_ = false;
  background_writes_ = false;
  stale_ = false;
  written_ = false;
  cache_.clear();
}

void KeyFile::set_node_cache(bool on) {
  flush();
  cache_on_ = on;
  if (!on) write_back_ = false;
  cache_.clear();
}

void KeyFile::set_write_back(bool on) {
  if (!on) flush();
  write_back_ = on && cache_on_;
}

void KeyFile::set_background_writes(bool on) {
  if (!on) settle_background_writes();
  background_writes_ = on;
}

void KeyFile::write_node_now(uint32_t n, const uint8_t* bytes) { write_nodes_now(n, bytes, 1); }

void KeyFile::write_nodes_now(uint32_t n, const uint8_t* bytes, size_t count) {
  written_ = true;
  write_at(handle_, uint64_t{n} * kKeyNodeSize, bytes, count * kKeyNodeSize);
}

void KeyFile::commit_to_disk() {
  if (!is_open()) return;
  flush();
  if (!written_) return;
  written_ = false;
  commit(handle_);
}

// Under the deferred commit nothing waits for a node given back: it is queued. Otherwise it is
// written at once, as every other node write.
void KeyFile::give_back_nodes(uint32_t n, const uint8_t* bytes, size_t count) {
  // On a machine without processors to spare the writes are made here: a queue whose thread
  // gets no processor would only make the program wait for it when it fills.
  if (!(background_writes_ && commits_deferred() && platform::WorkLane::worth_it())) {
    settle_background_writes();  // a node queued before must not land over these
    return write_nodes_now(n, bytes, count);
  }
  written_ = true;
  for (size_t i = 0; i < count; ++i)
    if (int e = queue_.put(handle_, uint64_t{n + i} * kKeyNodeSize, bytes + i * kKeyNodeSize)) dos_failure(handle_, e);
}

// A node still on its way to the file is read from the queue: the file may not have it yet.
bool KeyFile::read_node(uint32_t n, uint8_t* bytes) {
  const uint64_t at = uint64_t{n} * kKeyNodeSize;
  if (!queue_.idle() && queue_.find(at, bytes)) return true;
  return read_at(handle_, at, bytes, kKeyNodeSize) == kKeyNodeSize;
}

void KeyFile::settle_background_writes() {
  if (queue_.idle()) return;  // every statement flushes: nothing to wait for is the usual case
  if (int e = queue_.drain()) dos_failure(handle_, e);
}

// The queued nodes first (an older copy must not land after a newer one), then the held nodes
// in node order, then the header that counts them.
void KeyFile::write_out() {
  if (lane_busy_) finish_inserts();
  if (!gathered_.empty()) insert_gathered();
  lane_.stop();
  settle_background_writes();
  if (cache_.has_dirty()) cache_.flush(direct_writer_);
  if (header_dirty_) write_header_now();
}

void KeyFile::distrust() {
  flush();
  cache_.clear();
  hint_leaf_ = 0;
  stale_ = true;
}

void KeyFile::refresh_if_stale() {
  if (stale_) refresh();
}

void KeyFile::read_root() {
  if (header_.root_node < 1 || header_.root_node > header_.node_count) fatal(err::kInvalidKeyFile, "");
  // A root that changed and is still held for writing back is newer than the file's.
  if (const uint8_t* held = cache_on_ ? cache_.find(header_.root_node) : nullptr)
    std::copy_n(held, kKeyNodeSize, root_.bytes().data());
  else if (!read_node(header_.root_node, root_.bytes().data()))
    fatal(err::kInvalidKeyFile, "");
  // The root copy is served without the count test of get_node: a root claiming more entries
  // than a node holds would be read past its 512 bytes.
  if (root_.count() > capacity_) fatal(err::kInvalidKeyFile, "");
}

// The nodes the file holds whole. A walk of the tree visits each node once at most, so a walk
// longer than this goes round, whatever the header's node count says.
void KeyFile::count_nodes_held() {
  uint64_t size = 0;
  platform::dos_file_size(handle_, size);
  const uint64_t nodes = size / kKeyNodeSize;
  nodes_held_ = nodes > 1 ? static_cast<uint32_t>(std::min<uint64_t>(nodes - 1, UINT32_MAX)) : 0;
}

void KeyFile::refresh() {
  flush();
  cache_.clear();
  stale_ = false;
  uint8_t head[kKeyHeaderSize];
  if (read_at(handle_, 0, head, sizeof head) < sizeof head) fatal(err::kInvalidKeyFile, "");
  KeyHeader stored;
  stored.read(head);
  if (stored.entry_size != entry_size_) fatal(err::kInvalidKeyFile, "");
  header_ = stored;
  count_nodes_held();
  hint_leaf_ = 0;
  read_root();
}

void KeyFile::write_header() {
  if (write_back_) {
    header_dirty_ = true;
    return;
  }
  write_header_now();
}

void KeyFile::write_header_now() {
  header_dirty_ = false;
  written_ = true;
  uint8_t head[kKeyHeaderSize];
  KeyHeader h = header_;
  h.component_count = static_cast<uint8_t>(key_.components.size());
  h.node_capacity = capacity_;
  h.entry_size = entry_size_;
  h.write(head);
  write_at(handle_, 0, head, sizeof head);
}

void KeyFile::get_node(uint32_t n, KeyNode& node) {
  std::copy_n(peek_node(n).data(), kKeyNodeSize, node.bytes().data());
}

// At most key_cache_nodes() nodes are kept (3 MiB); when all slots are taken, the one least used
// lately makes room (written to the file first when it was held for writing back).
void KeyFile::remember(uint32_t n, const KeyNode& node) {
  if (cache_on_) cache_.hold(n, node.bytes().data(), false, writer_);
}

void KeyFile::put_node(uint32_t n, const KeyNode& node) {
  if (n < 1 || n > header_.node_count) fatal(err::kInvalidKeyFile, "ERROR IN PUTNODE");
  nodes_held_ = std::max(nodes_held_, n);
  if (n == header_.root_node) root_.bytes() = node.bytes();
  if (write_back_) {
    cache_.hold(n, node.bytes().data(), true, writer_);
    return;
  }
  write_node_now(n, node.bytes().data());
  remember(n, node);
}

void KeyFile::zero_node(uint32_t n) { put_node(n, KeyNode(entry_size_)); }

KeyValue KeyFile::build_value(const uint8_t* record) const { return build_key_value(file_, key_, record); }

bool KeyFile::is_null(std::span<const uint8_t> value) const { return key_value_is_null(file_, key_, value); }

// The root from its copy, another node from the cache or else the file (and then held).
KeyNodeView KeyFile::peek_node(uint32_t n, bool inner) {
  if (n < 1 || n > header_.node_count) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
  if (n == header_.root_node) return {root_.bytes().data(), entry_size_};
  const uint8_t* held = cache_on_ ? cache_.find(n, inner) : nullptr;
  if (!held) {
    if (!read_node(n, peeked_.bytes().data())) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    if (cache_on_) cache_.hold(n, peeked_.bytes().data(), false, writer_, inner);
    held = peeked_.bytes().data();
  }
  if (held[KeyNode::kCount] > capacity_) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
  return {held, entry_size_};
}

void KeyFile::fill(KeyPosition& pos, uint32_t n, KeyNodeView node, int index) const {
  pos.node = n;
  pos.index = static_cast<uint16_t>(index);
  if (index < node.count()) {
    pos.record = node.number(index);
    auto v = node.value(index);
    pos.value.assign(v.begin(), v.end());
  } else {
    pos.record = 0;
    pos.value.clear();
  }
}

void KeyFile::fill(KeyPosition& pos, uint32_t n, const KeyNode& node, int index) const {
  fill(pos, n, KeyNodeView(node.bytes().data(), node.entry_size()), index);
}

// The descent: in an inner node the first entry whose key value is >= V leads down, a node
// without one hands on to its right neighbour; in a leaf the first entry >= (V, R) is the
// position, a leaf without one hands on to the next leaf. Every chain is bounded by the node
// count, so a file whose links loop stops with 38 instead of running forever.
KeySearch KeyFile::locate(std::span<const uint8_t> value, uint32_t record, bool use_hint, KeyPosition& pos,
                          uint32_t* leaf_reached) {
  if (header_.entry_count == 0) {
    KeyNode node(entry_size_);
    get_node(header_.last_leaf, node);
    fill(pos, header_.last_leaf, node, 0);
    if (leaf_reached) *leaf_reached = header_.last_leaf;
    return KeySearch::PastEnd;
  }
  uint32_t n = header_.root_node;
  uint64_t steps = 0;
  const uint64_t limit = uint64_t{walk_limit()} + header_.depth + 1;
  auto past_end = [&]() {
    const KeyNodeView last = peek_node(header_.last_leaf);
    fill(pos, header_.last_leaf, last, last.count());
    if (leaf_reached) *leaf_reached = header_.last_leaf;
    return KeySearch::PastEnd;
  };
  if (use_hint && hint_leaf_ != 0 && equal_values(hint_value_, value)) {
    n = hint_leaf_;
  } else {
    for (int level = header_.depth; level > 1;) {
      if (++steps > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
      const KeyNodeView node = peek_node(n, true);
      int i = 0;
      while (i < node.count() && compare_key_values(node.value(i), value) < 0) ++i;
      if (i < node.count()) {
        n = node.number(i);
        --level;
      } else if (node.next() != 0) {
        n = node.next();
      } else {
        return past_end();
      }
    }
  }
  for (;;) {
    if (++steps > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    const KeyNodeView node = peek_node(n);
    for (int i = 0; i < node.count(); ++i) {
      const int c = compare_entries(node.value(i), node.number(i), value, record);
      if (c >= 0) {
        fill(pos, n, node, i);
        if (leaf_reached) *leaf_reached = n;
        return c == 0 ? KeySearch::Found : KeySearch::Before;
      }
    }
    if (node.next() == 0) return past_end();
    n = node.next();
  }
}

KeySearch KeyFile::search(std::span<const uint8_t> value, uint32_t record, KeyPosition& pos) {
  return locate(value, record, false, pos);
}

KeySearch KeyFile::search_first(std::span<const uint8_t> value, KeyPosition& pos) {
  const KeySearch r = locate(value, 0, false, pos);
  if (r == KeySearch::PastEnd) return r;
  return equal_values(pos.value, value) ? KeySearch::Found : KeySearch::Before;
}

bool KeyFile::duplicate(std::span<const uint8_t> value) {
  hint_leaf_ = 0;
  KeyPosition pos;
  uint32_t leaf = 0;
  const KeySearch r = locate(value, 0, false, pos, &leaf);
  hint_leaf_ = leaf;
  hint_value_.assign(value.begin(), value.end());
  return r != KeySearch::PastEnd && equal_values(pos.value, value);
}

void KeyFile::set_parent(uint32_t child, uint32_t parent) {
  KeyNode node(entry_size_);
  get_node(child, node);
  if (node.parent() == parent) return;
  node.set_parent(parent);
  put_node(child, node);
}

// A node's largest key value changed: its entry in the parent takes the new value, and so on
// upwards while the entry changed is the last of its node.
void KeyFile::replace_in_parent(uint32_t n, const KeyNode& node) {
  const KeyValue v(node.last_value().begin(), node.last_value().end());
  uint32_t child = n;
  uint32_t p = node.parent();
  KeyNode parent(entry_size_);
  for (uint32_t guard = 0; p != 0; ++guard) {
    if (guard > header_.depth) fatal(err::kInvalidKeyFile, "ERROR IN ADDKEY ");
    get_node(p, parent);
    const int j = parent.find_child(child);
    if (j < 0) fatal(err::kInvalidKeyFile, "ERROR IN ADDKEY ");
    parent.set_value(j, v);
    put_node(p, parent);
    if (j != parent.count() - 1) break;
    child = p;
    p = parent.parent();
  }
}

// Inserting at index i of a node inside the tree (the entry never becomes the node's last).
void KeyFile::insert_inside(uint32_t n, KeyNode& node, int i, uint32_t number, std::span<const uint8_t> value,
                            bool leaf) {
  if (node.count() < capacity_) {
    node.insert(i, number, value);
    put_node(n, node);
    if (!leaf) set_parent(number, n);
    if (i == node.count() - 1) replace_in_parent(n, node);
    return;
  }
  // A full node with a left neighbour that has room gives it one entry.
  if (node.previous() != 0) {
    const uint32_t left_no = node.previous();
    KeyNode left(entry_size_);
    get_node(left_no, left);
    if (left.count() < capacity_) {
      uint32_t moved = number;
      if (i == 0) {
        left.append(number, value);
      } else {
        moved = node.number(0);
        left.append(moved, node.value(0));
        node.remove(0);
        node.insert(i - 1, number, value);
      }
      put_node(left_no, left);
      put_node(n, node);
      if (!leaf) {
        set_parent(moved, left_no);
        if (i != 0) set_parent(number, n);
      }
      replace_in_parent(left_no, left);
      return;
    }
  }
  // Split: a new node becomes the full node's left neighbour.
  const bool splits_root = n == header_.root_node;
  const uint32_t m_no = ++header_.node_count;
  const uint32_t new_root = splits_root ? ++header_.node_count : 0;
  KeyNode m(entry_size_);
  m.set_previous(node.previous());
  m.set_next(n);
  m.set_parent(splits_root ? new_root : node.parent());
  if (node.previous() != 0) {
    KeyNode left(entry_size_);
    get_node(node.previous(), left);
    left.set_next(m_no);
    put_node(node.previous(), left);
  }
  node.set_previous(m_no);
  if (splits_root) node.set_parent(new_root);
  bool number_in_m = false;
  if (leaf) {
    const int half = capacity_ / 2;
    for (int k = 0; k < half; ++k) m.append(node.number(k), node.value(k));
    for (int k = 0; k < half; ++k) node.remove(0);
    if (i <= half) {
      m.insert(i, number, value);
      number_in_m = true;
    } else {
      node.insert(i - half, number, value);
    }
  } else if (i == 0) {
    m.append(number, value);
    number_in_m = true;
  } else {
    m.append(node.number(0), node.value(0));
    node.remove(0);
    node.insert(i - 1, number, value);
  }
  put_node(m_no, m);
  put_node(n, node);
  if (!leaf) {
    for (int k = 0; k < m.count(); ++k) set_parent(m.number(k), m_no);
    if (!number_in_m) set_parent(number, n);
  }
  if (splits_root) {
    KeyNode root(entry_size_);
    root.append(m_no, m.last_value());
    root.append(n, node.last_value());
    header_.root_node = new_root;
    ++header_.depth;
    put_node(new_root, root);
    return;
  }
  const uint32_t p = node.parent();
  KeyNode parent(entry_size_);
  get_node(p, parent);
  const int j = parent.find_child(n);
  if (j < 0) fatal(err::kInvalidKeyFile, "ERROR IN ADDKEY ");
  insert_inside(p, parent, j, m_no, m.last_value(), false);
}

// A node added to the right of the rightmost node of its level gets its entry at the end of the
// parent; a full parent gets a new right neighbour in turn, and the root a new root above it.
void KeyFile::add_right_sibling(uint32_t old, uint32_t added, std::span<const uint8_t> value) {
  KeyNode old_node(entry_size_);
  get_node(old, old_node);
  const uint32_t p = old_node.parent();
  if (old == header_.root_node) {
    const uint32_t r = ++header_.node_count;
    KeyNode root(entry_size_);
    root.append(old, old_node.last_value());
    root.append(added, value);
    old_node.set_parent(r);
    put_node(old, old_node);
    header_.root_node = r;
    ++header_.depth;
    put_node(r, root);
    set_parent(added, r);
    return;
  }
  KeyNode parent(entry_size_);
  get_node(p, parent);
  if (parent.count() < capacity_) {
    parent.append(added, value);
    put_node(p, parent);
    set_parent(added, p);
    replace_in_parent(p, parent);
    return;
  }
  const uint32_t y = ++header_.node_count;
  KeyNode y_node(entry_size_);
  y_node.append(added, value);
  y_node.set_previous(p);
  y_node.set_parent(parent.parent());
  parent.set_next(y);
  put_node(p, parent);
  put_node(y, y_node);
  set_parent(added, y);
  add_right_sibling(p, y, value);
}

void KeyFile::append_at_end(std::span<const uint8_t> value, uint32_t record) {
  const uint32_t last = header_.last_leaf;
  KeyNode leaf(entry_size_);
  get_node(last, leaf);
  if (leaf.count() < capacity_) {
    leaf.append(record, value);
    put_node(last, leaf);
    replace_in_parent(last, leaf);
    return;
  }
  const uint32_t x = ++header_.node_count;
  KeyNode x_node(entry_size_);
  x_node.append(record, value);
  x_node.set_previous(last);
  x_node.set_parent(leaf.parent());
  leaf.set_next(x);
  put_node(last, leaf);
  put_node(x, x_node);
  header_.last_leaf = x;
  add_right_sibling(last, x, value);
}

void KeyFile::insert(std::span<const uint8_t> value, uint32_t record) {
  if (!stores_nulls() && is_null(value)) return;
  KeyPosition& pos = found_;
  const KeySearch r = locate(value, record, true, pos);
  hint_leaf_ = 0;
  if (r == KeySearch::Found) fatal(err::kInvalidKeyFile, "ERROR IN ADDKEY ");
  KeyNode node(entry_size_);
  get_node(pos.node, node);
  if (pos.index == 0 && node.previous() == 0) header_.first_record = record;
  if (r == KeySearch::PastEnd) {
    append_at_end(value, record);
    header_.last_record = record;
  } else {
    insert_inside(pos.node, node, pos.index, record, value, true);
  }
  ++header_.entry_count;
  after_change();
}

void KeyFile::insert_soon(std::span<const uint8_t> value, uint32_t record) {
  if (gathering_ && tracked_ == nullptr && value.size() == key_length_) {
    if (!stores_nulls() && is_null(value)) return;
    uint8_t number[4];
    put_u32(number, record);
    const size_t entry = gathered_entry_bytes();
    // Grown by doubling, but never past the bound: the bound is what the memory is sized for.
    if (gather_most_ != 0 && gathered_.size() + entry > gathered_.capacity())
      gathered_.reserve(std::min(std::max(2 * gathered_.capacity(), 256 * entry), gather_most_ * entry));
    gathered_.insert(gathered_.end(), number, number + 4);
    gathered_.insert(gathered_.end(), value.begin(), value.end());
    if (gather_most_ != 0 && gathered_.size() >= gather_most_ * entry) insert_gathered();
    return;
  }
  const bool lane = background_writes_ && commits_deferred() && tracked_ == nullptr && insert_lanes &&
                    !lane_failed_ && value.size() == key_length_ && platform::WorkLane::worth_it();
  if (!lane) {
    settle_inserts();  // inserts handed over before go first, and never beside this one
    return insert(value, record);
  }
  if (!lane_.running()) {
    lane_halt_ = CaughtHalt{};
    lane_halt_.file = path_;
    if (!lane_.start([this](const uint8_t* item) { return take_insert(item); })) {
      lane_failed_ = true;
      return insert(value, record);
    }
  }
  uint8_t* item = lane_.next_item();
  put_u32(item, record);
  put_u16(item + 4, static_cast<uint16_t>(value.size()));
  std::memcpy(item + 6, value.data(), value.size());
  lane_.hand_over();
  lane_busy_ = true;
}

// On the lane's thread: the insert, its errors kept for the program's thread.
bool KeyFile::take_insert(const uint8_t* item) {
  CatchHalts catching(lane_halt_);
  try {
    insert(std::span(item + 6, get_u16(item + 4)), get_u32(item));
    return true;
  } catch (const HaltCaught&) {
  } catch (const std::bad_alloc&) {
    lane_halt_.where = path_;
    lane_halt_.number = err::kInsufficientMemory;
    lane_halt_.halted = true;
  }
  return false;
}

// The program's thread waits for the inserts handed over; one that failed stops the program
// here, once (a stop that closes the file on its way out does not meet it again).
void KeyFile::insert_gathered() {
  std::vector<uint8_t> items;
  items.swap(gathered_);
  const size_t size = 4 + size_t{key_length_};
  std::vector<uint32_t> order(items.size() / size);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  auto value = [&](uint32_t i) { return std::span<const uint8_t>(items.data() + i * size + 4, key_length_); };
  auto number = [&](uint32_t i) { return get_u32(items.data() + i * size); };
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return compare_entries(value(a), number(a), value(b), number(b)) < 0; });
  for (uint32_t i : order) insert(value(i), number(i));
  // The memory serves the next entries (a failed insert above leaves none of these behind).
  items.clear();
  if (gathering_) gathered_.swap(items);
}

void KeyFile::finish_inserts() {
  lane_.settle();
  lane_busy_ = false;
  if (!lane_halt_.halted) return;
  const CaughtHalt failed = lane_halt_;
  lane_halt_.halted = false;
  lane_.stop();
  failed.rethrow();
}

size_t KeyFile::leaf_records(uint32_t n, int from, uint32_t* out, size_t max, uint32_t& next) {
  next = 0;
  if (n < 1 || n > header_.node_count) return 0;
  const KeyNodeView leaf = peek_node(n);
  size_t count = 0;
  for (int i = from; i < leaf.count() && count < max; ++i) out[count++] = leaf.number(i);
  next = leaf.next();
  return count;
}

void KeyFile::collapse_root(uint32_t remaining) {
  zero_node(header_.root_node);
  for (;;) {
    header_.root_node = remaining;
    --header_.depth;
    read_root();
    KeyNode root = root_;
    root.set_next(0);
    root.set_previous(0);
    root.set_parent(0);
    put_node(remaining, root);
    if (header_.depth < 2 || root.count() != 1) return;
    remaining = root.number(0);
    zero_node(header_.root_node);
  }
}

// An emptied node leaves its level and its parent; a parent left empty goes the same way.
int KeyFile::remove_empty(uint32_t n, KeyNode& node) {
  for (uint32_t guard = 0;; ++guard) {
    if (guard > header_.depth) return err::kKeyMustBeRebuilt;
    if (node.previous() != 0) {
      KeyNode left(entry_size_);
      get_node(node.previous(), left);
      left.set_next(node.next());
      put_node(node.previous(), left);
    }
    if (node.next() != 0) {
      KeyNode right(entry_size_);
      get_node(node.next(), right);
      right.set_previous(node.previous());
      put_node(node.next(), right);
    }
    if (n == header_.last_leaf) header_.last_leaf = node.previous();
    const uint32_t p = node.parent();
    zero_node(n);
    if (p == 0) return kInternalError;
    KeyNode parent(entry_size_);
    get_node(p, parent);
    const int j = parent.find_child(n);
    if (j < 0) return kInternalError;
    if (parent.count() == 1) {
      if (p == header_.root_node) return err::kKeyMustBeRebuilt;
      n = p;
      node = parent;
      continue;
    }
    if (p == header_.root_node && parent.count() == 2 && header_.depth >= 2) {
      collapse_root(parent.number(1 - j));
      return 0;
    }
    const bool was_last = j == parent.count() - 1;
    parent.remove(j);
    put_node(p, parent);
    if (was_last) replace_in_parent(p, parent);
    return 0;
  }
}

int KeyFile::remove(std::span<const uint8_t> value, uint32_t record) {
  if (!stores_nulls() && is_null(value)) return 0;
  KeyPosition& pos = found_;
  if (locate(value, record, false, pos) != KeySearch::Found) return err::kKeyMustBeRebuilt;
  hint_leaf_ = 0;
  const uint32_t n = pos.node;
  const int i = pos.index;
  KeyNode node(entry_size_);
  get_node(n, node);
  const int count = node.count();
  if (node.next() == 0 && i == count - 1) {
    uint32_t before = 0;
    if (i > 0) {
      before = node.number(i - 1);
    } else if (node.previous() != 0) {
      KeyNode left(entry_size_);
      get_node(node.previous(), left);
      if (left.count() > 0) before = left.number(left.count() - 1);
    }
    header_.last_record = before;
  }
  if (node.previous() == 0 && i == 0) {
    uint32_t after = 0;
    if (i + 1 < count) {
      after = node.number(i + 1);
    } else if (node.next() != 0) {
      KeyNode right(entry_size_);
      get_node(node.next(), right);
      if (right.count() > 0) after = right.number(0);
    }
    header_.first_record = after;
  }
  --header_.entry_count;
  int result = 0;
  if (count == 1 && n != header_.root_node) {
    result = remove_empty(n, node);
  } else if (count == 1) {
    node.remove(0);
    put_node(n, node);
    header_.last_record = header_.first_record = 0;
  } else {
    node.remove(i);
    put_node(n, node);
    if (i == count - 1) replace_in_parent(n, node);
  }
  after_change();
  return result;
}

// The data file's position follows its entry to its new place (or to the entry after it when
// its own entry went), and the header goes to the file.
void KeyFile::after_change() {
  hint_leaf_ = 0;
  if (tracked_ && tracked_->node != 0) {
    if (tracked_->past_end()) {
      KeyNode node(entry_size_);
      get_node(header_.last_leaf, node);
      fill(*tracked_, header_.last_leaf, node, node.count());
    } else {
      refind(*tracked_);
    }
  }
  write_header();
}

bool KeyFile::refind(KeyPosition& pos) {
  if (pos.past_end()) return false;
  if (pos.node >= 1 && pos.node <= header_.node_count) {
    KeyNode node(entry_size_);
    get_node(pos.node, node);
    if (pos.index < node.count() && node.number(pos.index) == pos.record && equal_values(node.value(pos.index), pos.value))
      return true;
  }
  const KeyValue v = pos.value;
  const uint32_t r = pos.record;
  return locate(v, r, false, pos) == KeySearch::Found;
}

uint32_t KeyFile::leftmost_leaf() {
  uint32_t n = header_.root_node;
  KeyNode node(entry_size_);
  for (int level = header_.depth; level > 1; --level) {
    get_node(n, node);
    if (node.count() == 0) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    n = node.number(0);
  }
  return n;
}

bool KeyFile::first(KeyPosition& pos) {
  if (header_.entry_count == 0) return false;
  KeyNode node(entry_size_);
  uint32_t n = leftmost_leaf();
  for (uint32_t guard = 0, limit = walk_limit(); guard <= limit; ++guard) {
    get_node(n, node);
    if (node.count() > 0) {
      fill(pos, n, node, 0);
      return true;
    }
    if ((n = node.next()) == 0) return false;
  }
  fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
}

bool KeyFile::last(KeyPosition& pos) {
  if (header_.entry_count == 0) return false;
  KeyNode node(entry_size_);
  uint32_t n = header_.last_leaf;
  for (uint32_t guard = 0, limit = walk_limit(); guard <= limit; ++guard) {
    get_node(n, node);
    if (node.count() > 0) {
      fill(pos, n, node, node.count() - 1);
      return true;
    }
    if ((n = node.previous()) == 0) return false;
  }
  fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
}

bool KeyFile::next(KeyPosition& pos) {
  if (pos.node == 0) return first(pos);
  KeyNode node(entry_size_);
  get_node(pos.node, node);
  if (pos.index + 1 < node.count()) {
    fill(pos, pos.node, node, pos.index + 1);
    return true;
  }
  for (uint32_t n = node.next(), guard = 0, limit = walk_limit(); n != 0; n = node.next()) {
    if (++guard > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");  // the links go round
    get_node(n, node);
    if (node.count() > 0) {
      // Entries rise strictly along the leaves (by value, then record number), so a leaf whose
      // first entry is not above the one we stand on means the leaf links loop or cross: a walk
      // of NEXT would otherwise read the same records forever.
      if (!pos.past_end() && compare_entries(node.value(0), node.number(0), pos.value, pos.record) <= 0)
        fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
      fill(pos, n, node, 0);
      return true;
    }
  }
  return false;
}

bool KeyFile::previous(KeyPosition& pos) {
  if (pos.node == 0) return last(pos);
  KeyNode node(entry_size_);
  get_node(pos.node, node);
  if (pos.index > 0 && node.count() > 0) {
    fill(pos, pos.node, node, std::min<int>(pos.index, node.count()) - 1);
    return true;
  }
  for (uint32_t n = node.previous(), guard = 0, limit = walk_limit(); n != 0; n = node.previous()) {
    if (++guard > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    get_node(n, node);
    if (node.count() > 0) {
      // The same test backwards: the previous leaf's last entry must lie below our entry.
      if (!pos.past_end() &&
          compare_entries(node.value(node.count() - 1), node.number(node.count() - 1), pos.value, pos.record) >= 0)
        fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
      fill(pos, n, node, node.count() - 1);
      return true;
    }
  }
  return false;
}

bool KeyFile::nth(uint32_t n, KeyPosition& pos) {
  if (n == 0 || n > header_.entry_count) return false;
  KeyNode node(entry_size_);
  uint32_t leaf = leftmost_leaf();
  for (uint32_t guard = 0, limit = walk_limit(); leaf != 0; ++guard) {
    if (guard > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    get_node(leaf, node);
    if (n <= static_cast<uint32_t>(node.count())) {
      fill(pos, leaf, node, static_cast<int>(n) - 1);
      return true;
    }
    n -= static_cast<uint32_t>(node.count());
    leaf = node.next();
  }
  return false;
}

uint32_t KeyFile::ordinal(uint32_t record) {
  if (header_.entry_count == 0 || record == 0) return 0;
  KeyNode node(entry_size_);
  uint32_t counted = 0;
  uint32_t leaf = leftmost_leaf();
  for (uint32_t guard = 0, limit = walk_limit(); leaf != 0; ++guard) {
    if (guard > limit) fatal(err::kInvalidKeyFile, "ERROR IN GETNODE");
    get_node(leaf, node);
    for (int i = 0; i < node.count(); ++i) {
      ++counted;
      if (node.number(i) == record) return counted;
    }
    leaf = node.next();
  }
  return 0;
}

}  // namespace vd
