/*
 * Tests KeyFile, the B-tree of 512-byte nodes behind a key, by creating small files, inserting and
 * removing entries, and looking at the result from several sides: leaf sizes, header fields, walks
 * by first and next, and the key checker run on the file itself. Small node capacities of 8, 11 or
 * 20 entries let a few dozen inserts force splits, shifts between leaves and root changes. Exact
 * leaf counts are part of the expectations, so a change to how nodes split shows up here even if
 * the tree stays valid. The last two tests compare long runs with a sorted set that serves as the
 * model.
 */
#include "runtime/files/key_file.h"

#include <algorithm>
#include <random>
#include <set>

#include "runtime/core/bytes.h"
#include "runtime/files/key_check.h"
#include "tests/runtime/files/key_test_support.h"

namespace vd {
namespace {

using keytest::kFile;
using keytest::kKeys;
constexpr uint8_t kOpenMode = 0x22;  // read/write, deny-write: OPEN's mode

class KeyFileTest : public keytest::KeyTest {
 protected:
  // A key value for the name key family: last name, first name, year.
  static KeyValue value(const KeyDeclaration& key, std::string_view last, std::string_view first = "", int year = 0) {
    auto r = keytest::blank_record();
    keytest::put_text(r, 0, 20, last);
    keytest::put_text(r, 20, 15, first);
    r[35] = 0;
    // Two digits to a byte: 1980 gives 0x19 here and 0x80 in the next byte. With year 0 all three
    // bytes stay zero, which the tests of null values count on.
    r[36] = static_cast<uint8_t>(((year / 1000) % 10) << 4 | (year / 100) % 10);
    r[37] = static_cast<uint8_t>(((year / 10) % 10) << 4 | year % 10);
    // The 58-byte key spans this text too (20 + 15 + 3 + 20 bytes); the 38-byte key ends before
    // it, so a blank name and year 0 still make a null value there.
    keytest::put_text(r, 38, 20, "TOPPS");
    return build_key_value(kFile, key, r.data());
  }
  // Zero padding makes text order agree with number order: N00009 sorts before N00010, where N9
  // would come after N10. This holds up to five digits.
  static std::string name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "N%05d", i);
    return buf;
  }

  // create only writes the file, so open has to follow before entries can go in. The checks are
  // EXPECT because a gtest ASSERT can't be used in a function that returns a value.
  std::unique_ptr<KeyFile> created(size_t key_index, std::string_view file = "TEST.K01") {
    auto k = std::make_unique<KeyFile>(kFile, kKeys[key_index]);
    EXPECT_EQ(k->create(path(file)), 0);
    EXPECT_EQ(k->open(path(file), kOpenMode), 0);
    return k;
  }
  // Entry counts of the leaves from left to right, with their node numbers.
  static std::vector<std::pair<uint32_t, int>> leaves(KeyFile& k) {
    std::vector<std::pair<uint32_t, int>> out;
    KeyPosition pos;
    // A tree without entries has no first position and gives an empty list, not one leaf with a
    // count of 0.
    if (!k.first(pos)) return out;
    KeyNode node(k.key_length() + 4u);
    // Follows the leaf chain until link 0, which can't be a leaf because block 0 of the file is
    // the header. Nodes come through get_node, so the walk sees what the engine sees.
    for (uint32_t n = pos.node; n != 0; n = node.next()) {
      k.get_node(n, node);
      out.push_back({n, node.count()});
    }
    return out;
  }
  static std::vector<int> counts(KeyFile& k) {
    std::vector<int> out;
    for (auto [n, c] : leaves(k)) out.push_back(c);
    return out;
  }
  // Reads the file by its path and not the nodes k holds in memory, so changes that still wait to
  // be written are missing from what it checks.
  std::vector<std::string> check(KeyFile& k, const KeyExpectation* expected = nullptr) {
    return check_key_file(k.path(), kFile, k.declaration(), expected);
  }
  static std::vector<uint32_t> walk(KeyFile& k) {
    std::vector<uint32_t> out;
    KeyPosition pos;
    for (bool ok = k.first(pos); ok; ok = k.next(pos)) out.push_back(pos.record);
    return out;
  }
};

TEST_F(KeyFileTest, CreateWritesTheHeaderOfAnEmptyKeyAndAZeroRoot) {
  struct Case {
    size_t key;
    uint8_t capacity, components;
    uint16_t entry_size;
  };
  // Capacity is what fits behind a node's 13 leading bytes: (512 - 13) / 42 gives 11, / 62 gives 8
  // and / 24 gives 20. An entry is 4 bytes longer than its key value.
  for (const Case& c : std::initializer_list<Case>{{0, 11, 3, 42}, {1, 8, 4, 62}, {2, 20, 1, 24}}) {
    KeyFile k(kFile, kKeys[c.key]);
    ASSERT_EQ(k.create(path("TEST.K01")), 0);
    const auto bytes = keytest::read_file(path("TEST.K01"));
    ASSERT_EQ(bytes.size(), 1024u);
    // The whole file is compared, so the fields not set below must be zero as well: entry count,
    // first and last record, and all of root node 1.
    std::vector<uint8_t> want(1024, 0);
    want[0] = 1;   // root_node
    want[8] = 1;   // node_count
    want[12] = 1;  // last_leaf
    want[28] = 0x30;
    want[29] = c.capacity;
    want[30] = c.components;
    put_u16(&want[31], c.entry_size);
    want[33] = 1;  // depth
    EXPECT_EQ(bytes, want) << kKeys[c.key].name;
    EXPECT_EQ(k.capacity(), c.capacity);
    EXPECT_EQ(check_key_file(path("TEST.K01"), kFile, kKeys[c.key]), std::vector<std::string>{});
  }
}

TEST_F(KeyFileTest, OpenRefusesWhatTheHeaderDoesNotMatch) {
  KeyFile k(kFile, kKeys[0]);
  EXPECT_EQ(k.open(path("TEST.K01"), kOpenMode), err::kKeyMustBeRebuilt) << "missing";
  KeyFile index(kFile, kKeys[10]);
  EXPECT_EQ(index.open(path("TEST.I11"), kOpenMode), 0) << "a missing index is no error";
  EXPECT_FALSE(index.is_open());

  // One byte less than the 35 of a full header. The failed open must also leave nothing behind in
  // the table of open files, or a later open of the file would be refused.
  keytest::write_file(path("SHORT.K01"), std::vector<uint8_t>(34, 0));
  EXPECT_EQ(k.open(path("SHORT.K01"), kOpenMode), err::kInvalidKeyFile);
  EXPECT_FALSE(k.is_open());
  EXPECT_TRUE(open_files().entries().empty());

  KeyFile other(kFile, kKeys[1]);  // 58-byte key
  ASSERT_EQ(other.create(path("OTHER.K01")), 0);
  // A readable header that describes 58-byte keys, against a declaration with 38: this mismatch
  // comes back as a code, while the duplicates bit below stops the program.
  EXPECT_EQ(k.open(path("OTHER.K01"), kOpenMode), 27);

  ASSERT_EQ(k.create(path("TEST.K01")), 0);
  ASSERT_EQ(k.open(path("TEST.K01"), kOpenMode), 0);
  KeyFile again(kFile, kKeys[0]);
  // The name differs in case only and still counts as the same open file.
  EXPECT_EQ(again.open(path("test.k01"), kOpenMode), err::kFileAlreadyOpen);
  k.close();
  EXPECT_TRUE(open_files().entries().empty());

  // Stored duplicates bit differs from the declaration: the program stops with 42.
  auto bytes = keytest::read_file(path("TEST.K01"));
  // The header was created with 0x30 here; clearing 0x10 changes the duplicates bit and leaves the
  // rest of the header matching.
  bytes[28] = 0x20;
  keytest::write_file(path("TEST.K01"), bytes);
  EXPECT_THROW(k.open(path("TEST.K01"), kOpenMode), ProgramEnd);
  EXPECT_EQ(error_code(), err::kRunTimeHalt);
}

TEST_F(KeyFileTest, NodesOutsideTheFileStopTheProgramWith38) {
  auto k = created(2);
  KeyNode node(24);
  // A new file holds node 1 alone, so 2 lies past its end. Node 0 is refused too: its place is the
  // header's, and writing a node there would destroy it.
  EXPECT_THROW(k->get_node(2, node), ProgramEnd);
  EXPECT_THROW(k->put_node(0, node), ProgramEnd);
}

TEST_F(KeyFileTest, RisingKeysFillEveryLeaf) {
  for (size_t key : {0u, 1u, 2u}) {
    auto k = created(key, "RISE.K01");
    const int cap = k->capacity();
    const int n = cap * 5 + 3;
    for (int i = 1; i <= n; ++i) k->insert(value(kKeys[key], name(i)), static_cast<uint32_t>(i));
    // A key above all others that meets a full last leaf starts a new leaf and moves nothing. With
    // capacity 11 the 58 entries lie as five leaves of 11 and one of 3; halving would leave leaves
    // partly filled.
    std::vector<int> want(5, cap);
    want.push_back(3);
    EXPECT_EQ(counts(*k), want) << kKeys[key].name;
    EXPECT_EQ(k->header().entry_count, static_cast<uint32_t>(n));
    EXPECT_EQ(k->header().first_record, 1u);
    EXPECT_EQ(k->header().last_record, static_cast<uint32_t>(n));
    EXPECT_EQ(check(*k), std::vector<std::string>{});
    // The KeyFile goes before its file is removed, and the next key creates RISE.K01 anew.
    k.reset();
    std::filesystem::remove(path("RISE.K01"));
  }
}

TEST_F(KeyFileTest, FallingKeysSplitTheLeftmostLeafSixOfTwelve) {
  auto k = created(0);
  for (int i = 12; i >= 1; --i) k->insert(value(kKeys[0], name(i)), static_cast<uint32_t>(i));
  EXPECT_EQ(counts(*k), (std::vector<int>{6, 6}));
  EXPECT_EQ(k->header().depth, 2u);
  EXPECT_EQ(k->header().root_node, 3u) << "new leaf 2, new root 3";
  // The split puts the lower six entries into the new node 2 and leaves the upper six in node 1,
  // so the chain now starts at node 2.
  EXPECT_EQ(leaves(*k)[0].first, 2u);
  EXPECT_EQ(k->header().first_record, 1u);
  EXPECT_EQ(k->header().last_record, 12u);
  // Five more at the front fill the leftmost leaf; the sixth splits it again: 6, 6, 6.
  for (int i = 6; i >= 1; --i) k->insert(value(kKeys[0], "A" + std::to_string(i)), static_cast<uint32_t>(100 + i));
  EXPECT_EQ(counts(*k), (std::vector<int>{6, 6, 6}));
  EXPECT_EQ(k->header().first_record, 101u);
  EXPECT_EQ(check(*k), std::vector<std::string>{});
}

TEST_F(KeyFileTest, FallingSequenceKeepsSplittingAtTheFront) {
  auto k = created(0);
  for (int i = 100; i >= 1; --i) {
    k->insert(value(kKeys[0], name(i)), static_cast<uint32_t>(i));
    ASSERT_EQ(check(*k), std::vector<std::string>{}) << i;
  }
  auto c = counts(*k);
  // Each split leaves six entries behind for good, since later keys all go further left. The
  // leftmost leaf alone varies: 100 entries make fifteen leaves of 6 and a first one of 10.
  // Sixteen leaves are more than one root's 11 entries, so inner nodes split on the way as well.
  for (size_t i = 1; i < c.size(); ++i) EXPECT_EQ(c[i], 6) << i;
  std::vector<uint32_t> want(100);
  for (uint32_t i = 0; i < 100; ++i) want[i] = i + 1;
  EXPECT_EQ(walk(*k), want);
}

TEST_F(KeyFileTest, AFullLeafGivesOneEntryToALeftNeighbourWithRoom) {
  auto k = created(2);  // capacity 20
  for (int i = 1; i <= 25; ++i) k->insert(value(kKeys[2], name(i * 10)), static_cast<uint32_t>(i));
  // Leaves 20, 5: delete from the left leaf to give it room, then fill the right one.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(k->remove(value(kKeys[2], name(i * 10)), static_cast<uint32_t>(i)), 0);
  // The right leaf holds N00210 to N00250. N00215 to N00229 sort after its first entry, so all
  // fifteen go there: 5 + 15 = 20.
  for (int i = 0; i < 15; ++i) k->insert(value(kKeys[2], name(215 + i)), static_cast<uint32_t>(100 + i));
  EXPECT_EQ(counts(*k), (std::vector<int>{17, 20}));
  // A new entry inside the full right leaf: its first entry moves left.
  k->insert(value(kKeys[2], name(216) + "X"), 300);
  EXPECT_EQ(counts(*k), (std::vector<int>{18, 20}));
  // A new entry at the front of the full right leaf goes left itself, as the left leaf's last.
  k->insert(value(kKeys[2], name(212)), 301);
  // N00210 moved left in the step before, so the right leaf now begins with N00215 and N00212
  // falls exactly between the two leaves.
  EXPECT_EQ(counts(*k), (std::vector<int>{19, 20}));
  KeyPosition pos;
  ASSERT_TRUE(k->nth(19, pos));
  EXPECT_EQ(pos.record, 301u);
  EXPECT_EQ(pos.node, leaves(*k)[0].first);
  EXPECT_EQ(check(*k), std::vector<std::string>{});
}

TEST_F(KeyFileTest, EqualKeyValuesWalkInRecordNumberOrderAcrossLeaves) {
  auto k = created(0);
  std::vector<uint32_t> records(40);
  for (uint32_t i = 0; i < 40; ++i) records[i] = i * 7 + 3;
  std::shuffle(records.begin(), records.end(), std::mt19937(3));
  // Odd and even records differ in letter case only. They must count as equal, or the walk would
  // give two groups instead of one run in record order.
  for (uint32_t r : records) k->insert(value(kKeys[0], r % 2 ? "smith" : "SMITH", "Ozzie", 1980), r);
  EXPECT_GT(counts(*k).size(), 3u);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(walk(*k), records);
  EXPECT_EQ(check(*k), std::vector<std::string>{});
  KeyPosition pos;
  EXPECT_EQ(k->search_first(value(kKeys[0], "Smith", "ozzie", 1980), pos), KeySearch::Found);
  EXPECT_EQ(pos.record, records.front());
  // No entry has this record number: records[20] is 143, and 144 lies between it and 150. The
  // search then reports Before and places pos on the next entry, 150.
  EXPECT_EQ(k->search(value(kKeys[0], "SMITH", "OZZIE", 1980), records[20] + 1, pos), KeySearch::Before);
  EXPECT_EQ(pos.record, records[21]);
  EXPECT_EQ(k->ordinal(records[30]), 31u);
  ASSERT_TRUE(k->nth(31, pos));
  EXPECT_EQ(pos.record, records[30]);
  EXPECT_EQ(k->search_first(value(kKeys[0], "ZZZ"), pos), KeySearch::PastEnd);
  EXPECT_EQ(pos.node, k->header().last_leaf);
}

TEST_F(KeyFileTest, NegativeZeroDecimalSortsJustBelowZeroAndIsNotNull) {
  auto stored = created(8, "DEC.K01");        // nulls stored
  auto left_out = created(9, "DEC2.K01");     // nulls left out
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> values = {
      {1, {0x00, 0, 0, 0, 0, 0}}, {2, {0x80, 0, 0, 0, 0, 0}}, {3, {0x00, 0, 0, 0, 0x01, 0}}, {4, {0x80, 0, 0, 0, 0x01, 0}}};
  for (auto& [record, packed] : values) {
    auto r = keytest::blank_record();
    // The six bytes at 73 are a packed decimal with its sign in the first byte. Negative zero
    // differs from zero in that byte alone, so a null test that looked at the digits only would
    // drop record 2 as well.
    std::copy(packed.begin(), packed.end(), r.begin() + 73);
    stored->insert(stored->build_value(r.data()), record);
    left_out->insert(left_out->build_value(r.data()), record);
  }
  EXPECT_EQ(walk(*stored), (std::vector<uint32_t>{4, 2, 1, 3}));
  EXPECT_EQ(walk(*left_out), (std::vector<uint32_t>{4, 2, 3})) << "zero left out, negative zero kept";
}

TEST_F(KeyFileTest, NullEntriesAreLeftOut) {
  auto k = created(0);
  const auto before = keytest::read_file(path("TEST.K01"));
  k->insert(value(kKeys[0], ""), 1);
  EXPECT_EQ(k->header().entry_count, 0u);
  // Removing a null value succeeds without an entry, as none was stored for it; a value that
  // should have an entry and has none is an error. The file's bytes must not change either way.
  EXPECT_EQ(k->remove(value(kKeys[0], ""), 1), 0);
  EXPECT_EQ(keytest::read_file(path("TEST.K01")), before);
  EXPECT_EQ(k->remove(value(kKeys[0], "JONES"), 1), err::kKeyMustBeRebuilt) << "a missing entry is reported";
}

TEST_F(KeyFileTest, DeletesThatEmptyNodesUnlinkAndZeroThemAndCollapseTheRoot) {
  auto k = created(0);  // capacity 11
  for (int i = 1; i <= 23; ++i) k->insert(value(kKeys[0], name(i)), static_cast<uint32_t>(i));
  ASSERT_EQ(counts(*k), (std::vector<int>{11, 11, 1}));
  const auto middle = leaves(*k)[1].first;
  for (int i = 12; i <= 22; ++i) ASSERT_EQ(k->remove(value(kKeys[0], name(i)), static_cast<uint32_t>(i)), 0);
  EXPECT_EQ(counts(*k), (std::vector<int>{11, 1}));
  auto bytes = keytest::read_file(path("TEST.K01"));
  // An emptied node is cleared on disk as well as unlinked: the checker reports a node outside the
  // tree that isn't zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + middle * 512, bytes.begin() + middle * 512 + 512, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(check(*k), std::vector<std::string>{});
  // The last leaf empties: its left neighbour becomes the last leaf and the root collapses.
  const uint32_t old_root = k->header().root_node;
  // Taken before the removal, because the count must stay the same while the tree shrinks.
  const uint32_t nodes = k->header().node_count;
  ASSERT_EQ(k->remove(value(kKeys[0], name(23)), 23), 0);
  EXPECT_EQ(k->header().depth, 1u);
  EXPECT_EQ(k->header().root_node, 1u);
  EXPECT_EQ(k->header().last_leaf, 1u);
  EXPECT_EQ(k->header().last_record, 11u);
  EXPECT_EQ(k->header().node_count, nodes) << "nodes are never reused";
  bytes = keytest::read_file(path("TEST.K01"));
  EXPECT_TRUE(std::all_of(bytes.begin() + old_root * 512, bytes.begin() + old_root * 512 + 512, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(check(*k), std::vector<std::string>{});
  for (int i = 1; i <= 11; ++i) ASSERT_EQ(k->remove(value(kKeys[0], name(i)), static_cast<uint32_t>(i)), 0);
  EXPECT_EQ(k->header().entry_count, 0u);
  EXPECT_EQ(k->header().first_record, 0u);
  EXPECT_EQ(k->header().last_record, 0u);
  EXPECT_EQ(k->header().node_count, nodes);
  EXPECT_EQ(check(*k), std::vector<std::string>{});
  // The emptied tree keeps node 1 as its root and must take entries again.
  k->insert(value(kKeys[0], "AGAIN"), 5);
  EXPECT_EQ(walk(*k), std::vector<uint32_t>{5});
}

TEST_F(KeyFileTest, DuplicateTestFindsEqualValuesAndHintsTheInsert) {
  auto k = created(11, "UNIQUE.K01");
  for (int i = 1; i <= 40; ++i) k->insert(value(kKeys[11], name(i * 2)), static_cast<uint32_t>(i));
  EXPECT_TRUE(k->duplicate(value(kKeys[11], name(20))));
  // A test that finds nothing remembers where the value would go, and the insert that follows may
  // use it. The three pairs cover a place inside the tree, past its end and before its first
  // entry.
  EXPECT_FALSE(k->duplicate(value(kKeys[11], name(21))));
  k->insert(value(kKeys[11], name(21)), 100);
  EXPECT_FALSE(k->duplicate(value(kKeys[11], name(999))));
  k->insert(value(kKeys[11], name(999)), 101);
  EXPECT_FALSE(k->duplicate(value(kKeys[11], "A")));
  k->insert(value(kKeys[11], "A"), 102);
  // A stale hint is never used for another value.
  EXPECT_FALSE(k->duplicate(value(kKeys[11], name(998))));
  // Comes between the test of N00998 and its insert, at the other end of the tree, so the
  // remembered place must serve neither wrongly.
  k->insert(value(kKeys[11], "B"), 103);
  k->insert(value(kKeys[11], name(998)), 104);
  EXPECT_EQ(check(*k), std::vector<std::string>{});
  EXPECT_EQ(walk(*k).front(), 102u);
  EXPECT_EQ(walk(*k).back(), 101u);
}

TEST_F(KeyFileTest, ATrackedPositionFollowsItsEntry) {
  auto k = created(0);
  for (int i = 1; i <= 30; i += 2) k->insert(value(kKeys[0], name(i)), static_cast<uint32_t>(i));
  KeyPosition pos;
  ASSERT_EQ(k->search(value(kKeys[0], name(15)), 15, pos), KeySearch::Found);
  k->track(&pos);
  // The even names fall between the odd ones on both sides of N00015, so entries shift and leaves
  // split around it. The position has to keep up in node and index, not in record number alone.
  for (int i = 0; i <= 30; i += 2) k->insert(value(kKeys[0], name(i)), static_cast<uint32_t>(i + 1000));
  EXPECT_EQ(pos.record, 15u);
  KeyNode node(42);
  k->get_node(pos.node, node);
  EXPECT_EQ(node.number(pos.index), 15u);
  // Its own entry goes: the position names the entry after it.
  ASSERT_EQ(k->remove(value(kKeys[0], name(15)), 15), 0);
  EXPECT_EQ(pos.record, 1016u);
  // The key file holds the address of pos, which is declared after k and so is destroyed first;
  // tracking must end before that.
  k->track(nullptr);
}

// Random inserts and deletes against a model; the check after every step.
TEST_F(KeyFileTest, RandomSequencesAgreeWithAModel) {
  // Each key with its nodes read from the file every time, and kept in memory as for a file
  // opened exclusively: the file and the walks must be the same either way.
  for (const bool cached : {false, true})
  for (size_t key : {0u, 1u, 2u}) {
    const std::string file = "RAND" + std::to_string(key) + (cached ? "C" : "") + ".K01";
    auto k = created(key, file);
    k->set_node_cache(cached);
    // The seed depends on the key alone, so the cached and uncached rounds go through the same
    // steps.
    std::mt19937 rng(static_cast<unsigned>(key) + 11);
    std::set<std::pair<KeyValue, uint32_t>> model;
    uint32_t next_record = 1;
    for (int step = 0; step < 900; ++step) {
      const bool add = model.empty() || rng() % 100 < 62;
      if (add) {
        const int v = static_cast<int>(rng() % 60);
        const KeyValue kv = value(kKeys[key], v == 0 ? "" : name(v), "", 1990);
        const uint32_t r = next_record++;
        k->insert(kv, r);
        // The blank name still uses up a record number. Whether its value is null depends on the
        // key's other parts, so the key is asked.
        if (!key_value_is_null(kFile, kKeys[key], kv)) model.insert({kv, r});
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        ASSERT_EQ(k->remove(it->first, it->second), 0);
        model.erase(it);
      }
      KeyExpectation expected;
      for (auto& [kv, r] : model) expected.push_back({r, kv});
      // The check reads the file after every step, so even with the node cache each change must
      // already be on disk. Stopping at the first problem names the step that caused it.
      const auto problems = check(*k, &expected);
      ASSERT_EQ(problems, std::vector<std::string>{}) << kKeys[key].name << " step " << step;
    }
    std::vector<uint32_t> want;
    for (auto& [kv, r] : model) want.push_back(r);
    EXPECT_EQ(walk(*k), want);
    std::vector<uint32_t> backwards;
    KeyPosition pos;
    for (bool ok = k->last(pos); ok; ok = k->previous(pos)) backwards.push_back(pos.record);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, want);
    // Ordinals count from 1, hence want[i - 1]; nth and ordinal must be each other's inverse.
    for (uint32_t i = 1; i <= want.size(); i += 7) {
      ASSERT_TRUE(k->nth(i, pos));
      EXPECT_EQ(pos.record, want[i - 1]);
      EXPECT_EQ(k->ordinal(want[i - 1]), i);
    }
    // Reopened from the file, the tree is the same.
    k->close();
    ASSERT_EQ(k->open(path(file), kOpenMode), 0);
    EXPECT_EQ(walk(*k), want);
  }
}

// Inserts gathered with a bound (a writing pass of many ADDs): never more than the bound wait,
// the node cache stays within what it takes while gathering however many nodes the tree has, and
// the file ends up with every entry, whole.
TEST_F(KeyFileTest, GatheredInsertsWaitAtMostTheirBoundInASmallCache) {
  auto k = created(0);
  k->set_node_cache(true);
  k->set_write_back(true);
  constexpr size_t kMost = 3000;
  k->gather_inserts(true, kMost);
  std::mt19937 rng(5);
  std::set<std::pair<KeyValue, uint32_t>> model;
  for (uint32_t r = 1; r <= 25'000; ++r) {
    const KeyValue kv = value(kKeys[0], name(static_cast<int>(rng() % 20'000) + 1), "", 1990);
    k->insert_soon(kv, r);
    model.insert({kv, r});
    // The header counts only entries already in the tree, and they arrive in full batches: 0 up to
    // r = 2999, 3000 from there to 5999. At the end 24,000 are in and 1,000 still wait.
    ASSERT_EQ(k->header().entry_count, r / kMost * kMost) << r;
    ASSERT_LE(k->cache_bytes(), KeyFile::kGatheringCacheNodes * kKeyNodeSize) << r;
  }
  EXPECT_GT(k->header().node_count, 2 * KeyFile::kGatheringCacheNodes) << "a tree larger than the cache";
  // The check reads the file, so the waiting entries and the nodes held back by write-back must
  // both be out first: gathering ends, then flush.
  k->gather_inserts(false);
  k->flush();
  KeyExpectation expected;
  std::vector<uint32_t> want;
  for (auto& [kv, r] : model) {
    expected.push_back({r, kv});
    want.push_back(r);
  }
  EXPECT_EQ(check(*k, &expected), std::vector<std::string>{});
  EXPECT_EQ(walk(*k), want);
}

}  // namespace
}  // namespace vd
