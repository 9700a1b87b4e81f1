#include "runtime/files/key_check.h"

#include <algorithm>
#include <set>

#include "platform/dos_file.h"
#include "runtime/files/key_node.h"

namespace vd {

namespace {

constexpr size_t kMaxLines = 60;

struct Checker {
  std::span<const uint8_t> bytes;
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

struct Leaf {
  uint32_t record;
  KeyValue value;
};

}  // namespace

std::vector<std::string> check_key_image(std::span<const uint8_t> bytes, const FileDeclaration& file,
                                         const KeyDeclaration& key, const KeyExpectation* expected) {
  Checker ck{bytes, file, key, {}};
  if (bytes.size() < kKeyHeaderSize) {
    ck.problem("header shorter than " + str(kKeyHeaderSize) + " bytes");
    return ck.lines;
  }
  const uint16_t klen = key_length(file, key);
  const size_t entry_size = klen + 4u;
  const int cap = key_node_capacity(klen);
  KeyHeader h;
  h.read(bytes.data());

  if (h.entry_size != entry_size) {
    ck.problem("entry size " + str(h.entry_size) + ", the key needs " + str(entry_size));
    return ck.lines;
  }
  if (h.node_capacity != cap) ck.problem("node capacity " + str(h.node_capacity) + ", should be " + str(cap));
  if (h.component_count != key.components.size())
    ck.problem("component count " + str(h.component_count) + ", declared " + str(key.components.size()));
  if (h.key_attributes != key.attributes)
    ck.problem("attribute byte " + str(h.key_attributes) + ", declared " + str(key.attributes));
  if (bytes.size() >= kKeyNodeSize) {
    if (!all_zero(bytes.subspan(KeyHeader::kZero, 4)) || !all_zero(bytes.subspan(kKeyHeaderSize, kKeyNodeSize - kKeyHeaderSize)))
      ck.problem("header has bytes that should be zero");
  }
  if (bytes.size() % kKeyNodeSize != 0) ck.problem("file size " + str(bytes.size()) + " is not a whole number of nodes");
  const uint64_t nodes_in_file = bytes.size() / kKeyNodeSize ? bytes.size() / kKeyNodeSize - 1 : 0;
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
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(uint64_t{n} * kKeyNodeSize), kKeyNodeSize, node.bytes().begin());
    return node;
  };

  std::vector<bool> visited(h.node_count + 1, false);
  std::vector<Leaf> leaves_entries;
  uint32_t last_leaf_seen = 0;
  // One level at a time from the root: the nodes of the level in key order, each with the node
  // that holds its entry and the key value that entry carries.
  struct Item {
    uint32_t node, parent;
    KeyValue value;
  };
  std::vector<Item> level{{h.root_node, 0, {}}};
  for (int depth_left = h.depth; depth_left >= 1 && !level.empty(); --depth_left) {
    const bool leaf_level = depth_left == 1;
    std::vector<Item> below;
    std::vector<uint32_t> numbers;
    for (const Item& it : level) {
      const std::string name = "node " + str(it.node);
      if (it.node < 1 || it.node > h.node_count) {
        ck.problem("entry in node " + str(it.parent) + " names node " + str(it.node) + " outside the file");
        continue;
      }
      if (visited[it.node]) {
        ck.problem(name + " is reached twice");
        continue;
      }
      visited[it.node] = true;
      numbers.push_back(it.node);
      const KeyNode node = node_at(it.node);
      const int count = node.count();
      if (count > cap) {
        ck.problem(name + " holds " + str(count) + " entries, capacity " + str(cap));
        continue;
      }
      const bool empty_root = it.node == h.root_node && leaf_level && h.entry_count == 0;
      if (count == 0 && !empty_root) ck.problem(name + " is empty");
      if (node.parent() != it.parent)
        ck.problem(name + " names parent " + str(node.parent()) + ", its entry is in node " + str(it.parent));
      if (!all_zero({node.entry(count), kKeyNodeSize - kKeyNodeEntries - count * entry_size}))
        ck.problem(name + " has bytes after its last entry");
      if (count > 0 && it.parent != 0 && compare_key_values(node.last_value(), it.value) != 0)
        ck.problem("entry for " + name + " in node " + str(it.parent) + " does not carry its last key value");
      for (int i = 1; i < count; ++i) {
        const int c = leaf_level ? compare_entries(node.value(i - 1), node.number(i - 1), node.value(i), node.number(i))
                                 : compare_key_values(node.value(i - 1), node.value(i));
        if (c > 0 || (leaf_level && c == 0)) ck.problem(name + ": entries " + str(i) + " and " + str(i + 1) + " out of order");
      }
      for (int i = 0; i < count; ++i) {
        auto v = node.value(i);
        if (leaf_level) {
          leaves_entries.push_back({node.number(i), KeyValue(v.begin(), v.end())});
        } else {
          below.push_back({node.number(i), it.node, KeyValue(v.begin(), v.end())});
        }
      }
    }
    // The links of the level, left to right.
    for (size_t i = 0; i < numbers.size(); ++i) {
      const KeyNode node = node_at(numbers[i]);
      const uint32_t want_prev = i > 0 ? numbers[i - 1] : 0;
      const uint32_t want_next = i + 1 < numbers.size() ? numbers[i + 1] : 0;
      if (node.previous() != want_prev)
        ck.problem("node " + str(numbers[i]) + " links back to " + str(node.previous()) + ", should be " + str(want_prev));
      if (node.next() != want_next)
        ck.problem("node " + str(numbers[i]) + " links on to " + str(node.next()) + ", should be " + str(want_next));
    }
    if (leaf_level && !numbers.empty()) last_leaf_seen = numbers.back();
    if (!leaf_level && below.empty()) ck.problem("the tree ends above depth " + str(h.depth));
    level.swap(below);
  }
  for (size_t i = 1; i < leaves_entries.size(); ++i)
    if (compare_entries(leaves_entries[i - 1].value, leaves_entries[i - 1].record, leaves_entries[i].value,
                        leaves_entries[i].record) >= 0)
      ck.problem("leaf entries " + str(i) + " and " + str(i + 1) + " out of key order");
  if (leaves_entries.size() != h.entry_count)
    ck.problem("entry count " + str(h.entry_count) + " but the leaves hold " + str(leaves_entries.size()));
  const uint32_t first = leaves_entries.empty() ? 0 : leaves_entries.front().record;
  const uint32_t last = leaves_entries.empty() ? 0 : leaves_entries.back().record;
  if (h.first_record != first) ck.problem("first record " + str(h.first_record) + ", should be " + str(first));
  if (h.last_record != last) ck.problem("last record " + str(h.last_record) + ", should be " + str(last));
  if (last_leaf_seen != 0 && h.last_leaf != last_leaf_seen)
    ck.problem("last leaf " + str(h.last_leaf) + ", should be " + str(last_leaf_seen));
  for (uint32_t n = 1; n <= h.node_count; ++n)
    if (!visited[n] && !all_zero(bytes.subspan(uint64_t{n} * kKeyNodeSize, kKeyNodeSize)))
      ck.problem("node " + str(n) + " is outside the tree but not zero");

  if (expected) {
    const bool keep_nulls = key.attributes & key_attr::kNulls;
    std::set<std::pair<KeyValue, uint32_t>> want, have;
    for (const auto& [record, value] : *expected)
      if (keep_nulls || !key_value_is_null(file, key, value)) want.insert({value, record});
    for (const Leaf& l : leaves_entries) have.insert({l.value, l.record});
    for (const auto& w : want)
      if (!have.count(w)) ck.problem("record " + str(w.second) + " has no entry with its key value");
    for (const auto& x : have)
      if (!want.count(x)) ck.problem("entry for record " + str(x.second) + " matches no live record's key value");
  }
  if (ck.overflow) ck.lines.push_back("... and more problems");
  return ck.lines;
}

std::vector<std::string> check_key_file(std::string_view path, const FileDeclaration& file, const KeyDeclaration& key,
                                        const KeyExpectation* expected) {
  int h = -1;
  if (int e = platform::dos_open(path, platform::Access::read, platform::Share::deny_none, h))
    return {"key file cannot be opened: DOS error " + std::to_string(e)};
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    size_t done = 0;
    if (int e = platform::dos_read(h, buffer, sizeof buffer, done)) {
      platform::dos_close(h);
      return {"key file cannot be read: DOS error " + std::to_string(e)};
    }
    if (done == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + done);
  }
  platform::dos_close(h);
  return check_key_image(bytes, file, key, expected);
}

}  // namespace vd
