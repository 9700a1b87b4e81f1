// stats: what a file set holds and how its keys are shaped. It opens the set with SHARE and reads
// the header and the key trees under the header lock, so the figures belong together.
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/dos_names.h"
#include "runtime/files/file_control.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_value.h"
#include "tools/valderon_db/commands.h"
#include "tools/valderon_db/file_sets.h"

namespace vd::db {

namespace {

// A name that does not resolve is told as "missing", a size that cannot be read as "unreadable".
// The error_code form of file_size does not throw on a file error, so the report goes on.
std::string size_of(const std::string& dos_name) {
  std::string path;
  if (platform::dos_resolve(dos_name, platform::NameUse::existing, path) != 0) return "missing";
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? "unreadable" : std::to_string(n) + " bytes";
}

std::string percent(uint64_t part, uint64_t whole) {
  // A level with no nodes counted has no capacity to divide by.
  if (whole == 0) return "-";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

struct Level {
  uint64_t nodes = 0, entries = 0;
};

// The tree level by level from the root: nodes and entries of each level.
std::vector<Level> levels_of(KeyFile& key) {
  std::vector<Level> levels;
  const KeyHeader& h = key.header();
  std::vector<uint32_t> row{h.root_node};
  std::set<uint32_t> seen;
  KeyNode node(h.entry_size);
  for (uint16_t depth = 0; depth < h.depth && !row.empty(); ++depth) {
    Level level;
    std::vector<uint32_t> below;
    for (uint32_t n : row) {
      // The set of seen numbers spans the whole tree, not one level: a node reached twice is
      // counted once, and links that run in a circle come to an end.
      if (n == 0 || n > h.node_count || !seen.insert(n).second) continue;  // check reports these
      key.get_node(n, node);
      ++level.nodes;
      level.entries += static_cast<uint64_t>(node.count());
      // Numbers in the last level are not followed as nodes. With a depth of 3, the first two rows
      // feed the row below them and the third feeds none.
      if (depth + 1 < h.depth)
        for (int i = 0; i < node.count(); ++i) below.push_back(node.number(i));
    }
    levels.push_back(level);
    row = std::move(below);
  }
  return levels;
}

// The caller has the set open already and closes it afterwards. Everything printed here is read
// between begin_shared and end_statement, so new figures belong between those two calls.
void stats_of(const FileSet& set) {
  DeclaredFile& file = *set.file;
  const FileDeclaration& d = file.declaration;
  FileControl& f = control(file);
  begin_shared(f, true);  // the header lock, the header reread
  for (size_t k = 0; k < f.keys.size(); ++k) refresh_key(f, k);

  const DataHeader& h = f.data.header;
  std::printf("%.*s\n", static_cast<int>(set.name.size()), set.name.data());
  // The record count includes deleted slots: 10 slots with 3 deleted are told as 7 live.
  std::printf("  records:        %u live, %u deleted slot%s (%u slots in the file)\n", h.record_count - h.deleted_count,
              h.deleted_count, h.deleted_count == 1 ? "" : "s", h.record_count);
  std::printf("  %-15s %s\n", std::string(d.name).c_str(), size_of(std::string(d.name)).c_str());
  if (d.memo.length > 0) {
    const std::string mem = companion_path(d.name, "MEM");
    std::printf("  %-15s %s\n", mem.c_str(), size_of(mem).c_str());
  }
  for (size_t k = 0; k < f.keys.size(); ++k) {
    KeyFile& key = f.key(k);
    const std::string name = key_file_name(d.name, static_cast<int>(k) + 1, key.is_index());
    std::printf("  %-15s %s, %.*s\n", name.c_str(), size_of(name).c_str(), static_cast<int>(d.keys[k].name.size()),
                d.keys[k].name.data());
    // A key that is not open still gets its name and size above, but its header and nodes are not
    // read.
    if (!key.is_open()) continue;
    const KeyHeader& kh = key.header();
    const std::vector<Level> levels = levels_of(key);
    std::printf("    %u entries, depth %u, nodes in the file: %u, entries a node: %u\n", kh.entry_count, kh.depth,
                kh.node_count, kh.node_capacity);
    for (size_t l = 0; l < levels.size(); ++l) {
      // The leaves label is chosen before the root label, so a tree of a single level is marked as
      // leaves. Fullness is entries over nodes times capacity: 30 entries in 2 nodes of 20 give
      // 75%.
      const bool leaves = l + 1 == levels.size();
      std::printf("    level %zu%s: %llu node%s, %llu entries, %s full\n", l + 1,
                  leaves ? " (leaves)" : l == 0 ? " (root)" : "", static_cast<unsigned long long>(levels[l].nodes),
                  levels[l].nodes == 1 ? "" : "s", static_cast<unsigned long long>(levels[l].entries),
                  percent(levels[l].entries, levels[l].nodes * kh.node_capacity).c_str());
    }
  }
  end_statement(f);
}

}  // namespace

int stats_command(const Args& args) {
  std::vector<FileSet> sets;
  if (!select_sets(args, "stats", sets)) return kCannot;
  int status = kDone;
  for (const FileSet& s : sets) {
    // A set that cannot be opened makes the whole command end with kCannot, yet the sets after it
    // are still reported.
    if (!share_for_reading(s)) {
      status = kCannot;
      continue;
    }
    stats_of(s);
    close(*s.file);
  }
  return status;
}

}  // namespace vd::db
