// What a power cut can leave of a directory. A Recorder, installed as the DOS file layer's
// observer, keeps the files of the directory as they were when it started and every change made
// to them since, in order; power_cut then builds the files a cut after any number of those
// changes could leave on the disk, in one of three models of the disk:
//
//  - Dropped: every write since the file's last commit is on the disk whole or not at all, each
//    on its own (those that landed in the order they were made);
//  - Torn:    the same for every 512-byte sector of every such write, so a write can land in part;
//  - Ordered: a journaling file system in ordered mode: writes within the file's committed size
//    as in Dropped, but the data appended before the moment the file's size comes from is there.
//
// In every model a file's size is the one it had at some moment since its last commit (bytes
// that no write reached read as zero), and the names in the directory are those of some moment
// since the directory's last commit. A commit of a file makes its bytes and size durable; only a
// commit of the directory makes names durable.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/file_observer.h"

namespace vd::powercut {

enum class Model { Dropped, Torn, Ordered };
inline const char* model_name(Model m) {
  return m == Model::Dropped ? "dropped" : m == Model::Torn ? "torn" : "ordered";
}

using Files = std::map<std::string, std::vector<uint8_t>>;  // name in the directory -> bytes

struct Change {
  enum Kind { Write, Resize, Commit, Create, Rename, Delete, CommitDirectory } kind;
  std::string name, to;  // names within the directory
  uint64_t offset = 0;   // of a write; the size of a resize
  std::vector<uint8_t> bytes;
  bool existed = false;  // a create that emptied an existing file
};

// A new temporary directory on a file system in memory where there is one (commits cost nothing
// there, and the tests make many), else in /tmp; empty when none can be made.
inline std::string directory_in_memory(const std::string& name) {
  for (const std::string base : {"/dev/shm/", "/tmp/"}) {
    std::string templ = base + name + "_XXXXXX";
    if (mkdtemp(templ.data())) return templ;
  }
  return {};
}

inline Files read_directory(const std::string& dir) {
  Files files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

inline void write_directory(const std::string& dir, const Files& files) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// Records the changes the DOS file layer makes in one directory (files whose names begin with a
// point, such as lock files, are left out: they hold nothing of the set).
class Recorder : public platform::FileObserver {
 public:
  explicit Recorder(const std::string& dir) : dir_(std::filesystem::canonical(dir).string() + "/") {
    start_ = read_directory(dir_);
    for (auto it = start_.begin(); it != start_.end();) it = it->first[0] == '.' ? start_.erase(it) : std::next(it);
    platform::set_file_observer(this);
  }
  ~Recorder() override { stop(); }
  void stop() {
    if (platform::file_observer() == this) platform::set_file_observer(nullptr);
  }

  const Files& start() const { return start_; }
  // The changes so far; a copy, so that a writer thread may go on meanwhile.
  std::vector<Change> changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_.size();
  }

  void wrote(const std::string& path, uint64_t offset, const void* bytes, size_t count) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    add(path, [&](Change& c) {
      c.kind = Change::Write;
      c.offset = offset;
      c.bytes.assign(b, b + count);
    });
  }
  void resized(const std::string& path, uint64_t size) override {
    add(path, [&](Change& c) {
      c.kind = Change::Resize;
      c.offset = size;
    });
  }
  void committed(const std::string& path) override {
    add(path, [](Change& c) { c.kind = Change::Commit; });
  }
  void created(const std::string& path, bool existed) override {
    add(path, [&](Change& c) {
      c.kind = Change::Create;
      c.existed = existed;
    });
  }
  void renamed(const std::string& from, const std::string& to) override {
    const std::string other = inside(to);
    add(from, [&](Change& c) {
      c.kind = Change::Rename;
      c.to = other;
    });
  }
  void deleted(const std::string& path) override {
    add(path, [](Change& c) { c.kind = Change::Delete; });
  }
  void committed_directory(const std::string& directory) override {
    std::string d = directory;
    if (d.empty() || d.back() != '/') d += '/';
    if (d != dir_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Change c;
    c.kind = Change::CommitDirectory;
    changes_.push_back(std::move(c));
  }

 private:
  // The name within the directory, or empty for a file elsewhere.
  std::string inside(const std::string& path) const {
    if (path.rfind(dir_, 0) != 0) return {};
    std::string name = path.substr(dir_.size());
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return {};
    return name;
  }
  template <typename Fill>
  void add(const std::string& path, Fill fill) {
    const std::string name = inside(path);
    if (name.empty()) return;
    Change c;
    c.name = name;
    fill(c);
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back(std::move(c));
  }

  std::string dir_;
  Files start_;
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
};

namespace detail {

// One file as the replay of the changes knows it.
struct Node {
  std::vector<uint8_t> durable;          // bytes and size at the last commit
  std::vector<uint8_t> now;              // as the system holds it
  struct Step {
    size_t at;             // index of the change
    bool write;            // else a resize
    uint64_t offset;       // of a write; size of a resize
    const std::vector<uint8_t>* bytes;
  };
  std::vector<Step> since;               // since the last commit
  std::vector<std::pair<size_t, uint64_t>> sizes;  // (index, size) since the last commit
};

inline void put(std::vector<uint8_t>& file, uint64_t offset, const uint8_t* bytes, size_t count) {
  if (file.size() < offset + count) file.resize(offset + count, 0);
  std::copy_n(bytes, count, file.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace detail

// The files a power cut after the first `after` changes can leave, in the model, with the
// choices the model leaves open made by rng.
inline Files power_cut(const Files& start, const std::vector<Change>& changes, size_t after, Model model,
                       std::mt19937& rng) {
  using detail::Node;
  std::vector<Node> nodes;
  std::map<std::string, size_t> names;
  for (const auto& [name, bytes] : start) {
    Node n;
    n.durable = n.now = bytes;
    n.sizes = {{0, bytes.size()}};
    names[name] = nodes.size();
    nodes.push_back(std::move(n));
  }
  // The names as they were at each moment since the directory's last commit.
  std::vector<std::map<std::string, size_t>> name_moments{names};

  after = std::min(after, changes.size());
  for (size_t i = 0; i < after; ++i) {
    const Change& c = changes[i];
    if (c.kind == Change::CommitDirectory) {
      name_moments = {names};
      continue;
    }
    auto found = names.find(c.name);
    if (c.kind == Change::Create && (found == names.end() || !c.existed)) {
      Node n;
      n.sizes = {{i, 0}};
      names[c.name] = nodes.size();
      nodes.push_back(std::move(n));
      name_moments.push_back(names);
      continue;
    }
    if (found == names.end()) continue;  // a change of a file the directory no longer names
    Node& n = nodes[found->second];
    switch (c.kind) {
      case Change::Write:
        detail::put(n.now, c.offset, c.bytes.data(), c.bytes.size());
        n.since.push_back({i, true, c.offset, &c.bytes});
        n.sizes.push_back({i, n.now.size()});
        break;
      case Change::Create:  // emptying an existing file
      case Change::Resize: {
        const uint64_t size = c.kind == Change::Create ? 0 : c.offset;
        n.now.resize(size, 0);
        n.since.push_back({i, false, size, nullptr});
        n.sizes.push_back({i, size});
        break;
      }
      case Change::Commit:
        n.durable = n.now;
        n.since.clear();
        n.sizes = {{i, n.now.size()}};
        break;
      case Change::Rename: {
        const size_t node = found->second;
        names.erase(found);
        names[c.to] = node;
        name_moments.push_back(names);
        break;
      }
      case Change::Delete:
        names.erase(found);
        name_moments.push_back(names);
        break;
      case Change::CommitDirectory: break;
    }
  }

  std::uniform_real_distribution<double> unit(0, 1);
  // How likely a change not yet on the disk made it there: low, even or high for this cut.
  const double lands = std::array<double, 3>{0.15, 0.5, 0.85}[rng() % 3];
  auto landed = [&] { return unit(rng) < lands; };
  const auto& chosen_names = name_moments[rng() % name_moments.size()];

  Files out;
  for (const auto& [name, index] : chosen_names) {
    const Node& n = nodes[index];
    // The size comes from some moment since the last commit.
    const auto& [size_at, size] = n.sizes[rng() % n.sizes.size()];
    std::vector<uint8_t> file = n.durable;
    const uint64_t durable_size = n.durable.size();
    for (const Node::Step& s : n.since) {
      if (!s.write) {
        file.resize(s.offset, 0);
        continue;
      }
      const std::vector<uint8_t>& b = *s.bytes;
      if (model == Model::Torn) {
        for (uint64_t from = s.offset; from < s.offset + b.size();) {
          const uint64_t to = std::min<uint64_t>(s.offset + b.size(), (from / 512 + 1) * 512);
          if (landed()) detail::put(file, from, b.data() + (from - s.offset), to - from);
          from = to;
        }
        continue;
      }
      // Ordered: data appended before the size's moment is on the disk with the size.
      const bool appended = s.offset + b.size() > durable_size && s.at <= size_at;
      if ((model == Model::Ordered && appended) || landed()) detail::put(file, s.offset, b.data(), b.size());
    }
    file.resize(size, 0);
    out[name] = std::move(file);
  }
  return out;
}

}  // namespace vd::powercut
