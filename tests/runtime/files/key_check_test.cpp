/*
 * Tests the key file checker on a file whose contents are known in full. Each test starts from 25
 * entries written by build_key_file and read back as a byte image; it then damages the image,
 * alters the expected entries, or writes a looped image back and opens it with KeyFile. The
 * checker answers in lines of text, none for a sound file. Node and entry numbers in the tests
 * rest on the tree shape of this one build.
 */
#include "runtime/files/key_check.h"

#include <algorithm>
#include <functional>
#include <random>

#include "runtime/core/bytes.h"
#include "runtime/files/key_build.h"
#include "runtime/files/key_file.h"
#include "runtime/files/key_node.h"
#include "tests/runtime/files/key_test_support.h"

namespace vd {
namespace {

using keytest::kFile;
using keytest::kKeys;

// Members are public because the damage lambdas reach them through a KeyCheckTest reference: a
// TEST_F body belongs to a derived class, which may not use protected members that way.
class KeyCheckTest : public keytest::KeyTest {
 public:
  void SetUp() override {
    KeyTest::SetUp();
    entries_.clear();
    for (uint32_t i = 1; i <= 25; ++i) {
      auto r = keytest::blank_record();
      keytest::put_text(r, 0, 20, "P" + std::to_string(100 + i));
      entries_.push_back({i, build_key_value(kFile, kKeys[0], r.data())});
    }
    size_t at = 0;
    DuplicateReport report;
    build_key_file(path("C.K01"), kFile, kKeys[0],
                   [&](uint32_t& record, KeyValue& value) {
                     if (at >= entries_.size()) return false;
                     record = entries_[at].first;
                     value = entries_[at++].second;
                     return true;
                   },
                   report);
    image_ = keytest::read_file(path("C.K01"));
  }
  // Nodes: root 1 with 3 entries, leaves 2, 3, 4 with 11, 11, 3.
  uint8_t* node(uint32_t n) { return &image_[n * 512]; }
  // An entry is a 4-byte child or record number and then a 38-byte key value, after the node's
  // first 13 bytes. Entry 1 of node 2 starts at 1024 + 13 + 42 = 1079.
  uint8_t* entry(uint32_t n, int i) { return node(n) + 13 + i * 42; }
  std::vector<std::string> problems(const KeyExpectation* expected = nullptr) {
    return check_key_image(image_, kFile, kKeys[0], expected);
  }
  static bool mentions(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  KeyExpectation entries_;
  std::vector<uint8_t> image_;
};

TEST_F(KeyCheckTest, ASoundFileHasNoProblems) {
  EXPECT_EQ(problems(&entries_), std::vector<std::string>{});
}

TEST_F(KeyCheckTest, DamageIsReported) {
  struct Case {
    const char* what;
    std::function<void(KeyCheckTest&)> damage;
    const char* mentioned;
  };
  // The numbers are impossible for this tree: 12 entries where 11 fit, node 99 of 4, a byte set in
  // slot 5 of a leaf that holds 3 entries.
  const std::vector<Case> cases = {
      {"leaf links loop", [](KeyCheckTest& t) { put_u32(t.node(4) + KeyNode::kNext, 2); }, "links on to 2"},
      {"back link wrong", [](KeyCheckTest& t) { put_u32(t.node(3) + KeyNode::kPrevious, 4); }, "links back to 4"},
      {"child outside the file", [](KeyCheckTest& t) { put_u32(t.entry(1, 1), 99); }, "outside the file"},
      {"child named twice", [](KeyCheckTest& t) { put_u32(t.entry(1, 2), 2); }, "reached twice"},
      {"inner key not the child's last", [](KeyCheckTest& t) { t.entry(1, 0)[4] ^= 1; }, "last key value"},
      {"parent link wrong", [](KeyCheckTest& t) { put_u32(t.node(3) + KeyNode::kParent, 2); }, "names parent 2"},
      {"count over capacity", [](KeyCheckTest& t) { t.node(4)[0] = 12; }, "capacity"},
      {"entries out of order",
       [](KeyCheckTest& t) {
         std::vector<uint8_t> a(t.entry(2, 0), t.entry(2, 1));
         std::copy(t.entry(2, 1), t.entry(2, 2), t.entry(2, 0));
         std::copy(a.begin(), a.end(), t.entry(2, 1));
       },
       "out of order"},
      {"entry count", [](KeyCheckTest& t) { put_u32(&t.image_[4], 24); }, "entry count"},
      {"last leaf", [](KeyCheckTest& t) { put_u32(&t.image_[12], 3); }, "last leaf"},
      {"first record", [](KeyCheckTest& t) { put_u32(&t.image_[20], 7); }, "first record"},
      {"root outside", [](KeyCheckTest& t) { put_u32(&t.image_[0], 9); }, "root node"},
      {"entry size", [](KeyCheckTest& t) { put_u16(&t.image_[31], 62); }, "entry size"},
      {"bytes after the last entry", [](KeyCheckTest& t) { t.entry(4, 5)[0] = 1; }, "after its last entry"},
      {"short file", [](KeyCheckTest& t) { t.image_.resize(20); }, "shorter than 35"},
      {"node count beyond the file", [](KeyCheckTest& t) { put_u32(&t.image_[8], 9); }, "node count"},
      {"unused node not zero",
       [](KeyCheckTest& t) {
         // Grow first: resize may move the bytes, so node(5) has to be worked out afterwards. The
         // added node is counted in the header, but no entry leads to it.
         t.image_.resize(6 * 512, 0);
         put_u32(&t.image_[8], 5);
         t.node(5)[0] = 1;
       },
       "outside the tree"},
  };
  const std::vector<uint8_t> sound = image_;
  for (const Case& c : cases) {
    // Back to the sound bytes and length, so that one case's damage can't satisfy the next case's
    // phrase.
    image_ = sound;
    c.damage(*this);
    const auto lines = problems();
    EXPECT_TRUE(mentions(lines, c.mentioned)) << c.what << ": " << (lines.empty() ? "no problem found" : lines[0]);
  }
}

TEST_F(KeyCheckTest, EntriesAreComparedWithTheDataFile) {
  KeyExpectation expected = entries_;
  expected.erase(expected.begin() + 4);  // record 5 deleted in the data file
  auto r = keytest::blank_record();
  keytest::put_text(r, 0, 20, "NEW");
  expected.push_back({30, build_key_value(kFile, kKeys[0], r.data())});
  expected.push_back({31, build_key_value(kFile, kKeys[0], keytest::blank_record().data())});  // null: no entry
  auto lines = problems(&expected);
  std::sort(lines.begin(), lines.end());  // entries as the walk meets them, then the records left over
  EXPECT_EQ(lines, (std::vector<std::string>{"entry for record 5 matches no live record's key value",
                                             "record 30 has no entry with its key value"}));
}

TEST_F(KeyCheckTest, WalksOfALoopingFileEnd) {
  put_u32(node(4) + KeyNode::kNext, 2);
  keytest::write_file(path("C.K01"), image_);
  KeyFile k(kFile, kKeys[0]);
  ASSERT_EQ(k.open(path("C.K01"), 0x22), 0);
  // Round the loop once more than the file has nodes: the engine's error, not an answer.
  static int stopped_with = 0;
  // The lambda captures nothing, so the error number has to go into a static variable.
  set_halt_handler([](std::string_view, int number) {
    stopped_with = number;
    end_program(255);
  });
  // No entry has record 999, so the count runs from leaf 4 back into leaf 2 without finding an
  // end.
  EXPECT_THROW(k.ordinal(999), ProgramEnd);
  set_halt_handler(nullptr);
  EXPECT_EQ(stopped_with, err::kInvalidKeyFile);
  KeyPosition pos;
  // The leaves hold 25 entries; following the loop would hand out record 1 as the 26th.
  EXPECT_FALSE(k.nth(26, pos));
}

}  // namespace
}  // namespace vd
