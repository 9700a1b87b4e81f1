/*
 * Builds key files in one go from a source of entries and checks the bytes that come out. A list
 * of record and key value pairs feeds the source, build_key_file sorts it and writes the tree, and
 * the same list then tells check_key_image or check_key_file what the file must hold.
 * key_build_settings() is shared between builds; its memory_limit decides whether the entries are
 * sorted in memory or in runs through a temporary file. One DuplicateReport can take the
 * duplicates of several builds.
 */
#include "runtime/files/key_build.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "runtime/core/bytes.h"
#include "runtime/files/key_check.h"
#include "runtime/files/key_file.h"
#include "tests/runtime/files/key_test_support.h"

namespace vd {
namespace {

using keytest::kFile;
using keytest::kKeys;

class KeyBuildTest : public keytest::KeyTest {
 protected:
  // Only the first 20 bytes, the last name, are filled in, so equal names give equal key values
  // and an empty name gives a blank one.
  static KeyValue last_name(const KeyDeclaration& key, std::string_view last) {
    auto r = keytest::blank_record();
    keytest::put_text(r, 0, 20, last);
    return build_key_value(kFile, key, r.data());
  }
  // A source over a list of (record, value).
  static KeyEntrySource source(const KeyExpectation& entries) {
    // The counter is shared, so copies of the source go on from the same entry. The list is held
    // by reference and must outlive the source.
    auto at = std::make_shared<size_t>(0);
    return [&entries, at](uint32_t& record, KeyValue& value) {
      if (*at >= entries.size()) return false;
      record = entries[*at].first;
      value = entries[*at].second;
      ++*at;
      return true;
    };
  }
  static KeyExpectation names(const KeyDeclaration& key, int n, unsigned seed) {
    KeyExpectation out;
    std::mt19937 rng(seed);
    // Names are drawn from 997 possible ones with a fixed seed: the same call gives the same list,
    // and a list of more than 997 must hold duplicates.
    for (int i = 1; i <= n; ++i) out.push_back({static_cast<uint32_t>(i), last_name(key, "P" + std::to_string(rng() % 997))});
    return out;
  }
  static KeyNode node_of(const std::vector<uint8_t>& bytes, uint32_t n, size_t entry_size) {
    KeyNode node(entry_size);
    // Block 0 is the file header, so node n starts at n * 512.
    std::copy_n(bytes.begin() + n * 512, 512, node.bytes().begin());
    return node;
  }
};

TEST_F(KeyBuildTest, TwentyFiveEntriesGiveThreeLeavesUnderRootNodeOne) {
  KeyExpectation entries = names(kKeys[0], 25, 1);
  DuplicateReport report;
  const KeyBuildShape shape = build_key_file(path("CARDS2.K01"), kFile, kKeys[0], source(entries), report);
  EXPECT_EQ(shape.entries, 25u);
  EXPECT_EQ(shape.depth, 2u);
  EXPECT_EQ(shape.node_count, 4u);
  EXPECT_EQ(shape.runs, 0u);
  EXPECT_FALSE(report.found()) << "duplicates allowed: no report";
  const auto bytes = keytest::read_file(path("CARDS2.K01"));
  // One header block and four nodes: the root and leaves of 11, 11 and 3 entries.
  ASSERT_EQ(bytes.size(), 5u * 512);
  KeyHeader h;
  h.read(bytes.data());
  EXPECT_EQ(h.root_node, 1u);
  EXPECT_EQ(h.entry_count, 25u);
  EXPECT_EQ(h.node_count, 4u);
  EXPECT_EQ(h.last_leaf, 4u);
  EXPECT_EQ(h.depth, 2u);
  const KeyNode root = node_of(bytes, 1, 42);
  ASSERT_EQ(root.count(), 3);
  EXPECT_EQ(root.next(), 0u);
  EXPECT_EQ(root.previous(), 0u);
  EXPECT_EQ(root.parent(), 0u);
  struct Leaf {
    uint32_t node;
    int count;
    uint32_t next, previous;
  };
  for (const Leaf& l : std::initializer_list<Leaf>{{2, 11, 3, 0}, {3, 11, 4, 2}, {4, 3, 0, 3}}) {
    const KeyNode leaf = node_of(bytes, l.node, 42);
    EXPECT_EQ(leaf.count(), l.count) << l.node;
    EXPECT_EQ(leaf.next(), l.next) << l.node;
    EXPECT_EQ(leaf.previous(), l.previous) << l.node;
    EXPECT_EQ(leaf.parent(), 1u) << l.node;
    EXPECT_EQ(root.number(static_cast<int>(l.node - 2)), l.node);
  }
  EXPECT_EQ(check_key_image(bytes, kFile, kKeys[0], &entries), std::vector<std::string>{});
}

TEST_F(KeyBuildTest, ShapesForOtherSizes) {
  // Several sizes sit on the edges where the tree grows: 121 = 11 * 11 fills eleven leaves under
  // one root, and one entry more needs another level. Leaves are numbered after the inner nodes,
  // so the last leaf has the same number as the node count.
  struct Case {
    int n;
    uint32_t depth, node_count, last_leaf;
  };
  // Capacity 11: 11 entries fit the root; 122 take 12 leaves, 2 inner nodes and a root; 1400 take
  // 128 leaves, 12 and 2 inner nodes and a root.
  for (const Case& c : std::initializer_list<Case>{{1, 1, 1, 1}, {11, 1, 1, 1}, {12, 2, 3, 3}, {121, 2, 12, 12},
                                                   {122, 3, 15, 15}, {1400, 4, 1 + 2 + 12 + 128, 143}}) {
    KeyExpectation entries = names(kKeys[0], c.n, 5);
    DuplicateReport report;
    const std::string file = path("S" + std::to_string(c.n) + ".K01");
    const KeyBuildShape shape = build_key_file(file, kFile, kKeys[0], source(entries), report);
    EXPECT_EQ(shape.depth, c.depth) << c.n;
    EXPECT_EQ(shape.node_count, c.node_count) << c.n;
    const auto bytes = keytest::read_file(file);
    KeyHeader h;
    h.read(bytes.data());
    EXPECT_EQ(h.last_leaf, c.last_leaf) << c.n;
    EXPECT_EQ(check_key_image(bytes, kFile, kKeys[0], &entries), std::vector<std::string>{}) << c.n;
  }
}

TEST_F(KeyBuildTest, AnEmptyBuildWritesWhatCreateWrites) {
  KeyExpectation none;
  DuplicateReport report;
  build_key_file(path("EMPTY.K01"), kFile, kKeys[0], source(none), report);
  KeyFile k(kFile, kKeys[0]);
  ASSERT_EQ(k.create(path("CREATED.K01")), 0);
  // The files are compared byte by byte, so an empty build must also give the header and empty
  // root that CREATE gives.
  EXPECT_EQ(keytest::read_file(path("EMPTY.K01")), keytest::read_file(path("CREATED.K01")));
  // Blank records have no entry in a key that leaves null entries out.
  KeyExpectation blanks = {{1, last_name(kKeys[0], "")}, {2, last_name(kKeys[0], "")}};
  build_key_file(path("BLANK.K01"), kFile, kKeys[0], source(blanks), report);
  EXPECT_EQ(keytest::read_file(path("BLANK.K01")), keytest::read_file(path("CREATED.K01")));
}

TEST_F(KeyBuildTest, RunsThroughTheTemporaryFileGiveTheSameFile) {
  for (size_t key : {0u, 1u, 2u}) {
    KeyExpectation entries = names(kKeys[key], 700, 9);
    std::shuffle(entries.begin(), entries.end(), std::mt19937(4));
    DuplicateReport report;
    // From the second key on, the limit is still low from the round before and would split this
    // build into runs.
    key_build_settings().reset();
    const auto in_memory = build_key_file(path("MEM.K01"), kFile, kKeys[key], source(entries), report);
    EXPECT_EQ(in_memory.runs, 0u);
    // Room for 50 entries of a key value and a 4-byte record number; 700 entries then make 700 /
    // 50 = 14 runs.
    key_build_settings().memory_limit = 50 * (key_length(kFile, kKeys[key]) + 4u);
    const auto merged = build_key_file(path("RUN.K01"), kFile, kKeys[key], source(entries), report);
    EXPECT_EQ(merged.runs, 14u);
    EXPECT_FALSE(std::filesystem::exists(path("RUN.KTP")));
    EXPECT_EQ(keytest::read_file(path("MEM.K01")), keytest::read_file(path("RUN.K01"))) << kKeys[key].name;
    EXPECT_EQ(check_key_file(path("RUN.K01"), kFile, kKeys[key], &entries), std::vector<std::string>{});
  }
}

// A build that stops half way (here the source gives up; in life a full disk or a kill) leaves
// the old key file as it was and no file under the temporary name.
TEST_F(KeyBuildTest, ABuildThatStopsLeavesTheOldKeyFile) {
  KeyExpectation entries = names(kKeys[0], 300, 3);
  DuplicateReport report;
  build_key_file(path("OLD.K01"), kFile, kKeys[0], source(entries), report);
  const auto before = keytest::read_file(path("OLD.K01"));
  key_build_settings().memory_limit = 20 * (key_length(kFile, kKeys[0]) + 4u);  // runs in the .KTP too
  size_t given = 0;
  KeyEntrySource failing = [&](uint32_t& record, KeyValue& value) {
    // At 20 entries a run, twelve runs are full when the source throws after 250, so the stop
    // comes with work already in the temporary file.
    if (given == 250) throw std::runtime_error("stopped");
    record = entries[given].first;
    value = entries[given].second;
    ++given;
    return true;
  };
  EXPECT_THROW(build_key_file(path("OLD.K01"), kFile, kKeys[0], failing, report), std::runtime_error);
  key_build_settings().reset();
  EXPECT_EQ(keytest::read_file(path("OLD.K01")), before);
  EXPECT_FALSE(std::filesystem::exists(path("OLD.N01")));
  EXPECT_FALSE(std::filesystem::exists(path("OLD.KTP")));
  // The temporary name puts N for the K of the extension and keeps the rest, which is why OLD.N01
  // is looked for above.
  EXPECT_EQ(temporary_key_path("DIR/CARDS2.K0C"), "DIR/CARDS2.N0C");
}

TEST_F(KeyBuildTest, ABuiltFileTakesInsertsAndDeletes) {
  KeyExpectation entries = names(kKeys[0], 300, 2);
  DuplicateReport report;
  build_key_file(path("B.K01"), kFile, kKeys[0], source(entries), report);
  KeyFile k(kFile, kKeys[0]);
  ASSERT_EQ(k.open(path("B.K01"), 0x22), 0);
  std::mt19937 rng(8);
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 2) {
      const size_t at = rng() % entries.size();
      // Names can repeat, so the record number is needed to pick the right entry.
      ASSERT_EQ(k.remove(entries[at].second, entries[at].first), 0);
      entries.erase(entries.begin() + static_cast<ptrdiff_t>(at));
    } else {
      // Numbers from 1000 up cannot meet the built records 1 to 300.
      const uint32_t r = 1000 + static_cast<uint32_t>(i);
      entries.push_back({r, last_name(kKeys[0], "P" + std::to_string(rng() % 997))});
      k.insert(entries.back().second, r);
    }
    // The checker reads the file by its path while k still has it open, so each change must have
    // reached the file when the call returns.
    ASSERT_EQ(check_key_file(path("B.K01"), kFile, kKeys[0], &entries), std::vector<std::string>{}) << i;
  }
}

TEST_F(KeyBuildTest, DuplicatesOfAKeyWithoutThemGoToTheReport) {
  // Case does not count: records 1, 3 and 4 are one group and 5 and 6 another, while BAKER in
  // record 2 is not reported.
  const KeyExpectation first = {{1, last_name(kKeys[3], "ADAMS")}, {2, last_name(kKeys[3], "BAKER")},
                                {3, last_name(kKeys[3], "ADAMS")}, {4, last_name(kKeys[3], "adams")},
                                {5, last_name(kKeys[3], "COBB")},  {6, last_name(kKeys[3], "COBB")}};
  const KeyExpectation second = {{7, last_name(kKeys[11], "RUTH")}, {9, last_name(kKeys[11], "RUTH")}};
  DuplicateReport report;
  const std::string k1 = path("CARDS2.K04"), k2 = path("CARDS2.K0C");
  build_key_file(k1, kFile, kKeys[3], source(first), report);
  build_key_file(k2, kFile, kKeys[11], source(second), report);
  // A key with duplicates allowed reports nothing.
  build_key_file(path("CARDS2.K01"), kFile, kKeys[2], source(first), report);
  EXPECT_TRUE(report.found());
  // The text is read back only after the report is closed. Both builds write to one report, each
  // under its own heading.
  report.close();
  const auto text = keytest::read_file(path("CARDS2.BLD"));
  const std::string want = "The Following record numbers are duplicates for:\r\n" + k1 +
                           "\r\n"
                           "\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 3\r\nRECORD NUMBER: 4\r\n"
                           "\r\nRECORD NUMBER: 5\r\nRECORD NUMBER: 6\r\n"
                           "\r\nThe Following record numbers are duplicates for:\r\n" +
                           k2 + "\r\n\r\nRECORD NUMBER: 7\r\nRECORD NUMBER: 9\r\n";
  EXPECT_EQ(std::string(text.begin(), text.end()), want);
  // Every entry is kept all the same.
  EXPECT_EQ(check_key_file(k1, kFile, kKeys[3], &first), std::vector<std::string>{});

  DuplicateReport clean;
  // The earlier report is removed so that its absence after this build shows that a build with
  // nothing to report makes no file.
  std::filesystem::remove(path("CARDS2.BLD"));
  build_key_file(k1, kFile, kKeys[2], source(first), clean);
  EXPECT_FALSE(clean.found());
  EXPECT_FALSE(std::filesystem::exists(path("CARDS2.BLD")));
}

}  // namespace
}  // namespace vd
