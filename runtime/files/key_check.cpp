/*
 * Walks a key file's tree level by level from the root and turns each departure from the expected
 * layout into a line of text. Both entry points, an image in memory and a file on disk, wrap their
 * bytes in a reader and pass it to check_key_nodes. Header fields that the walk relies on are
 * tested first, and a bad one ends the check early. Leaf entries are checked as they stream past
 * in key order and are struck off through the oracle, so its leftovers can be asked for only after
 * the walk.
 */
#include "runtime/files/key_check.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "platform/dos_file.h"
#include "runtime/files/key_node.h"

namespace vd {

namespace {

// One bad link can upset very many nodes, so the list stops at 60 lines; a closing line then says
// that there were more.
constexpr size_t kMaxLines = 60;

struct Checker {
  const FileDeclaration& file;
  const KeyDeclaration& key;
  std::vector<std::string> lines;
  bool overflow = false;

  void problem(const std::string& text) {
    if (lines.size() < kMaxLines) lines.push_back(text);
    else overflow = true;
  }
};

bool all_zero(std::span<const uint8_t> s) {
  return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
}

std::string str(uint64_t n) { return std::to_string(n); }

// Holds a copy of the value, because the spans taken from a node end with that node.
struct Leaf {
  uint32_t record;
  KeyValue value;
};

// Reads count bytes at offset into out; what lies past the end of the file reads as zero.
using NodeReader = std::function<void(uint64_t offset, uint8_t* out, size_t count)>;

// What a list of (record, value) calls for: each pair once.
KeyEntryOracle oracle_of(const KeyExpectation& expected, const FileDeclaration& file, const KeyDeclaration& key,
                         std::shared_ptr<std::set<std::pair<KeyValue, uint32_t>>> want) {
  const bool keep_nulls = key.attributes & key_attr::kNulls;
  // A pair listed twice goes into the set once, so it calls for a single entry.
  for (const auto& [record, value] : expected)
    if (keep_nulls || !key_value_is_null(file, key, value)) want->insert({value, record});
  KeyEntryOracle o;
  // Each match is erased, so a second identical entry finds nothing and counts as foreign. Both
  // functions share the set, which makes the oracle good for one check only: what is left at the
  // end is what no entry matched.
  o.belongs = [want](uint32_t record, std::span<const uint8_t> value) {
    return want->erase({KeyValue(value.begin(), value.end()), record}) == 1;
  };
  o.unmatched = [want](const std::function<void(uint32_t)>& report) {
    for (const auto& w : *want) report(w.second);
  };
  return o;
}

}  // namespace

// The check over a reader of the file's bytes, so that a large file is read a node at a time.
std::vector<std::string> check_key_nodes(const NodeReader& read, uint64_t file_size, const FileDeclaration& file,
                                         const KeyDeclaration& key, const KeyEntryOracle* oracle) {
  Checker ck{file, key, {}};
  if (file_size < kKeyHeaderSize) {
    ck.problem("header shorter than " + str(kKeyHeaderSize) + " bytes");
    return ck.lines;
  }
  // Zeroed first, since a file may end between the header and the end of the first node; the bytes
  // it lacks then read as zero.
  uint8_t head[kKeyNodeSize] = {};
  read(0, head, std::min<uint64_t>(file_size, kKeyNodeSize));
  const uint16_t klen = key_length(file, key);
  // An entry is the key value plus a 4-byte number: a record in a leaf, a child node in an inner
  // node.
  const size_t entry_size = klen + 4u;
  const int cap = key_node_capacity(klen);
  KeyHeader h;
  h.read(head);

  // Every entry's place in a node follows from this size, so with another size the nodes cannot be
  // read at all. A wrong capacity or attribute byte is only noted, because the walk uses the
  // declaration's figures.
  if (h.entry_size != entry_size) {
    ck.problem("entry size " + str(h.entry_size) + ", the key needs " + str(entry_size));
    return ck.lines;
  }
  if (h.node_capacity != cap) ck.problem("node capacity " + str(h.node_capacity) + ", should be " + str(cap));
  if (h.component_count != key.components.size())
    ck.problem("component count " + str(h.component_count) + ", declared " + str(key.components.size()));
  if (h.key_attributes != key.attributes)
    ck.problem("attribute byte " + str(h.key_attributes) + ", declared " + str(key.attributes));
  if (file_size >= kKeyNodeSize) {
    const std::span<const uint8_t> hb(head, kKeyNodeSize);
    if (!all_zero(hb.subspan(KeyHeader::kZero, 4)) || !all_zero(hb.subspan(kKeyHeaderSize, kKeyNodeSize - kKeyHeaderSize)))
      ck.problem("header has bytes that should be zero");
  }
  if (file_size % kKeyNodeSize != 0) ck.problem("file size " + str(file_size) + " is not a whole number of nodes");
  // The header takes the place of node 0. With nodes of 512 bytes, a file of 2048 bytes holds
  // nodes 1 to 3. The test keeps a file shorter than one node from wrapping 0 - 1 round to a huge
  // count.
  const uint64_t nodes_in_file = file_size / kKeyNodeSize ? file_size / kKeyNodeSize - 1 : 0;
  // The size of visited and the range of nodes read both rest on this count, so it must not exceed
  // what the file holds.
  if (h.node_count < 1 || h.node_count > nodes_in_file) {
    ck.problem("node count " + str(h.node_count) + " but the file holds " + str(nodes_in_file) + " nodes");
    return ck.lines;
  }
  if (nodes_in_file != h.node_count)
    ck.problem("the file holds " + str(nodes_in_file) + " nodes, the header counts " + str(h.node_count));
  if (h.root_node < 1 || h.root_node > h.node_count) {
    ck.problem("root node " + str(h.root_node) + " outside 1.." + str(h.node_count));
    return ck.lines;
  }
  if (h.depth < 1) {
    ck.problem("depth 0");
    return ck.lines;
  }

  auto node_at = [&](uint32_t n) {
    KeyNode node(entry_size);
    read(uint64_t{n} * kKeyNodeSize, node.bytes().data(), kKeyNodeSize);
    return node;
  };

  // Indexed by node number; place 0 stays unused.
  std::vector<bool> visited(h.node_count + 1, false);
  // The leaf entries as they come, in key order: each against the one before it and against
  // what the records call for.
  uint64_t leaf_entries = 0;
  Leaf first_entry{0, {}}, previous{0, {}};
  // Carries the previous entry across leaves, so it also catches disorder between the last entry
  // of one leaf and the first of the next, which the test inside each node cannot see.
  auto take_entry = [&](uint32_t record, std::span<const uint8_t> value) {
    if (leaf_entries > 0 && compare_entries(previous.value, previous.record, value, record) >= 0)
      ck.problem("leaf entries " + str(leaf_entries) + " and " + str(leaf_entries + 1) + " out of key order");
    if (leaf_entries == 0) first_entry = {record, KeyValue(value.begin(), value.end())};
    previous.record = record;
    previous.value.assign(value.begin(), value.end());
    ++leaf_entries;
    if (oracle && !oracle->belongs(record, value))
      ck.problem("entry for record " + str(record) + " matches no live record's key value");
  };
  uint32_t last_leaf_seen = 0;
  // One level at a time from the root: the nodes of the level in key order, each with the node
  // that holds its entry and the key value that entry carries.
  struct Item {
    uint32_t node, parent;
    KeyValue value;
  };
  std::vector<Item> level{{h.root_node, 0, {}}};
  // With depth 3 the root is met at 3 and the leaves at 1. A depth that is too large ends the loop
  // early, because a node is expanded once at most and the levels run empty.
  for (int depth_left = h.depth; depth_left >= 1 && !level.empty(); --depth_left) {
    const bool leaf_level = depth_left == 1;
    std::vector<Item> below;
    std::vector<uint32_t> numbers;
    std::vector<std::pair<uint32_t, uint32_t>> links;  // previous and next of each, as read
    for (const Item& it : level) {
      if (it.node < 1 || it.node > h.node_count) {
        ck.problem("entry in node " + str(it.parent) + " names node " + str(it.node) + " outside the file");
        continue;
      }
      const auto name = [&] { return "node " + str(it.node); };
      // Stops a child link that leads back up the tree, or two entries that share a child, from
      // being followed again.
      if (visited[it.node]) {
        ck.problem(name() + " is reached twice");
        continue;
      }
      visited[it.node] = true;
      const KeyNode node = node_at(it.node);
      // Noted before the count is tested, so that an overfull node still takes its place among the
      // links of its level.
      numbers.push_back(it.node);
      links.emplace_back(node.previous(), node.next());
      const int count = node.count();
      // Must come before any entry is touched: more entries than the capacity would be read past
      // the end of the node.
      if (count > cap) {
        ck.problem(name() + " holds " + str(count) + " entries, capacity " + str(cap));
        continue;
      }
      // The one node that may be empty is a root that is itself the leaf of a key without entries.
      const bool empty_root = it.node == h.root_node && leaf_level && h.entry_count == 0;
      if (count == 0 && !empty_root) ck.problem(name() + " is empty");
      if (node.parent() != it.parent)
        ck.problem(name() + " names parent " + str(node.parent()) + ", its entry is in node " + str(it.parent));
      if (!all_zero({node.entry(count), kKeyNodeSize - kKeyNodeEntries - count * entry_size}))
        ck.problem(name() + " has bytes after its last entry");
      // The root has parent 0 and no entry above it, and an empty node has no last value to
      // compare.
      if (count > 0 && it.parent != 0 && compare_key_values(node.last_value(), it.value) != 0)
        ck.problem("entry for " + name() + " in node " + str(it.parent) + " does not carry its last key value");
      for (int i = 1; i < count; ++i) {
        // Equal values may follow each other in an inner node, since a run of duplicates can span
        // several children. Leaf entries also compare by record number and must rise strictly.
        const int c = leaf_level ? compare_entries(node.value(i - 1), node.number(i - 1), node.value(i), node.number(i))
                                 : compare_key_values(node.value(i - 1), node.value(i));
        if (c > 0 || (leaf_level && c == 0)) ck.problem(name() + ": entries " + str(i) + " and " + str(i + 1) + " out of order");
      }
      for (int i = 0; i < count; ++i) {
        auto v = node.value(i);
        if (leaf_level) {
          take_entry(node.number(i), v);
        } else {
          below.push_back({node.number(i), it.node, KeyValue(v.begin(), v.end())});
        }
      }
    }
    // The links of the level, left to right.
    for (size_t i = 0; i < numbers.size(); ++i) {
      // The links must match the order in which the parents name the nodes, with 0 at both ends:
      // for 4, 7, 9, node 7 needs 4 and 9, and node 4 needs 0 and 7.
      const uint32_t want_prev = i > 0 ? numbers[i - 1] : 0;
      const uint32_t want_next = i + 1 < numbers.size() ? numbers[i + 1] : 0;
      if (links[i].first != want_prev)
        ck.problem("node " + str(numbers[i]) + " links back to " + str(links[i].first) + ", should be " + str(want_prev));
      if (links[i].second != want_next)
        ck.problem("node " + str(numbers[i]) + " links on to " + str(links[i].second) + ", should be " + str(want_next));
    }
    if (leaf_level && !numbers.empty()) last_leaf_seen = numbers.back();
    if (!leaf_level && below.empty()) ck.problem("the tree ends above depth " + str(h.depth));
    level.swap(below);
  }
  if (leaf_entries != h.entry_count)
    ck.problem("entry count " + str(h.entry_count) + " but the leaves hold " + str(leaf_entries));
  const uint32_t first = leaf_entries == 0 ? 0 : first_entry.record;
  const uint32_t last = leaf_entries == 0 ? 0 : previous.record;
  if (h.first_record != first) ck.problem("first record " + str(h.first_record) + ", should be " + str(first));
  if (h.last_record != last) ck.problem("last record " + str(h.last_record) + ", should be " + str(last));
  // 0 means that the walk reached no leaf, so there is nothing to hold the field against.
  if (last_leaf_seen != 0 && h.last_leaf != last_leaf_seen)
    ck.problem("last leaf " + str(h.last_leaf) + ", should be " + str(last_leaf_seen));
  {
    // Nodes outside the tree, a piece of neighbouring nodes at a time.
    constexpr uint32_t kPiece = 128;
    std::vector<uint8_t> piece(kPiece * kKeyNodeSize);
    for (uint32_t n = 1; n <= h.node_count; n += kPiece) {
      // The last piece may be short: with 300 nodes the pieces start at 1, 129 and 257, and the
      // last one has 44.
      const uint32_t count = std::min<uint32_t>(kPiece, h.node_count - n + 1);
      bool any = false;
      for (uint32_t i = 0; i < count; ++i) any = any || !visited[n + i];
      // A piece whose nodes were all reached is not read again.
      if (!any) continue;
      read(uint64_t{n} * kKeyNodeSize, piece.data(), size_t{count} * kKeyNodeSize);
      for (uint32_t i = 0; i < count; ++i)
        if (!visited[n + i] && !all_zero({&piece[size_t{i} * kKeyNodeSize], kKeyNodeSize}))
          ck.problem("node " + str(n + i) + " is outside the tree but not zero");
    }
  }
  if (oracle) oracle->unmatched([&](uint32_t record) { ck.problem("record " + str(record) + " has no entry with its key value"); });
  // Added directly, because problem() would drop it now that the list is full.
  if (ck.overflow) ck.lines.push_back("... and more problems");
  return ck.lines;
}

std::vector<std::string> check_key_image(std::span<const uint8_t> bytes, const FileDeclaration& file,
                                         const KeyDeclaration& key, const KeyExpectation* expected) {
  const NodeReader read = [&](uint64_t offset, uint8_t* out, size_t count) {
    std::fill_n(out, count, 0);
    // The offset is tested first, as the unsigned subtraction below would wrap for an offset past
    // the end.
    if (offset < bytes.size()) std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                           std::min<uint64_t>(count, bytes.size() - offset), out);
  };
  if (!expected) return check_key_nodes(read, bytes.size(), file, key, nullptr);
  const KeyEntryOracle oracle = oracle_of(*expected, file, key, std::make_shared<std::set<std::pair<KeyValue, uint32_t>>>());
  return check_key_nodes(read, bytes.size(), file, key, &oracle);
}

std::vector<std::string> check_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                                        const KeyEntryOracle* oracle) {
  int h = -1;
  if (int e = platform::dos_open(path, platform::Access::read, platform::Share::deny_none, h))
    return {"key file cannot be opened: DOS error " + std::to_string(e)};
  uint64_t size = 0;
  int failed = platform::dos_file_size(h, size);
  // The reader has no way to return an error, so the first one is kept in failed and later reads
  // give zeros. The walk then runs on to its end over those zeros.
  const NodeReader read = [&](uint64_t offset, uint8_t* out, size_t count) {
    std::fill_n(out, count, 0);
    size_t done = 0;
    if (!failed) failed = platform::dos_read_at(h, offset, out, count, done);
  };
  std::vector<std::string> lines;
  if (!failed) lines = check_key_nodes(read, size, file, key, oracle);
  platform::dos_close(h);
  // Lines gathered after a failed read describe zeros and not the file, so they are dropped for
  // this one.
  if (failed) return {"key file cannot be read: DOS error " + std::to_string(failed)};
  return lines;
}

std::vector<std::string> check_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                                        const KeyExpectation* expected) {
  // The cast picks the overload that takes an oracle; a bare nullptr would fit both overloads and
  // not compile.
  if (!expected) return check_key_file(path, file, key, static_cast<const KeyEntryOracle*>(nullptr));
  const KeyEntryOracle oracle = oracle_of(*expected, file, key, std::make_shared<std::set<std::pair<KeyValue, uint32_t>>>());
  return check_key_file(path, file, key, &oracle);
}

}  // namespace vd
