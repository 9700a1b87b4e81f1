// Damaged key files that the fuzz targets found the engine mishandling. Each case builds a card
// file with a tree two levels deep, damages its name key file as the found input did, and expects
// the engine to stop with 38 "INVALID KEY FILE" rather than read out of bounds or walk forever.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/files.h"
#include "data_fixture.h"
#include "runtime/core/bytes.h"
#include "runtime/files/file_statements.h"
#include "runtime/files/key_node.h"
#include "tests/support/time_bound.h"

namespace vd {
namespace {

using namespace vd::app;
using testing_files::expect_halt;
using testing_files::read_bytes;
using testing_files::write_bytes;

constexpr size_t kNode = 512;

uint32_t node_link(const std::vector<uint8_t>& k, uint32_t n, size_t at) { return get_u32(&k[n * kNode + at]); }

class FuzzRegression : public testing_files::CurrentDirTest {
 protected:
  void SetUp() override {
    CurrentDirTest::SetUp();
    ASSERT_EQ(create(CARDS2), 0);
    // 25 rising names fill two leaves and start a third under a root of three entries.
    for (int i = 0; i < 25; ++i) {
      CARDS2.clear();
      CARDS2.record.set(CAR_LASTNAME, Value::of_text("NAME" + std::to_string(10 + i)));
      add(CARDS2);
      ASSERT_EQ(error_code(), 0);
    }
    close(CARDS2);
    key_ = read_bytes(path("CARDS2.K01"));
    ASSERT_EQ(get_u16(&key_[KeyHeader::kDepth]), 2);
  }
  uint32_t last_leaf() const { return get_u32(&key_[KeyHeader::kLastLeaf]); }
  uint32_t first_leaf() const {
    uint32_t n = last_leaf();
    for (int guard = 0; guard < 16 && node_link(key_, n, KeyNode::kPrevious) != 0; ++guard)
      n = node_link(key_, n, KeyNode::kPrevious);
    return n;
  }
  std::vector<uint8_t> key_;
};

// Steps until the statement posts; the damage must stop the program well before the bound.
void walk(void (*step)(DeclaredFile&)) {
  for (int i = 0; i < 1000; ++i) {
    step(CARDS2);
    if (error_code() != 0) break;
  }
  ADD_FAILURE() << "the walk ended without a stop";
}

// The node count of the header made far larger than the file, as a damaged high byte makes it:
// only what the file holds may bound a walk.
void swell_node_count(std::vector<uint8_t>& k) {
  put_u32(&k[KeyHeader::kNodes], get_u32(&k[KeyHeader::kNodes]) | 0xFF000000u);
}

using Damage = std::function<void(std::vector<uint8_t>&, uint32_t first, uint32_t last)>;

// A leaf (the first, the one after it or the last) emptied and linked to itself one way, under a
// node count far past the file.
enum class Leaf { First, Second, Last };
Damage emptied_and_looping(Leaf which, size_t link) {
  return [which, link](std::vector<uint8_t>& k, uint32_t first, uint32_t last) {
    const uint32_t n = which == Leaf::First ? first : which == Leaf::Last ? last : node_link(k, first, KeyNode::kNext);
    k[n * kNode + KeyNode::kCount] = 0;
    put_u32(&k[n * kNode + link], n);
    swell_node_count(k);
  };
}

struct Case {
  const char* name;
  Damage damage;
  std::function<void()> run;
};

TEST_F(FuzzRegression, DamagedNameKeyStopsWith38) {
  const KeyRef name_key = key_of(CARDS2, CAR_NAME_KEY);
  // The card file opened and its name key walked from the start with step.
  auto walking = [name_key](void (*step)(DeclaredFile&)) {
    return [name_key, step] {
      ASSERT_EQ(vd::open(CARDS2), 0);
      set(name_key);
      walk(step);
    };
  };
  const Case cases[] = {
      // The root node claims 83 entries: read as it stood, the search ran past the 512 bytes
      // of the root's copy (found as a stack overflow in the key search of SET).
      {"root count beyond capacity",
       [](std::vector<uint8_t>& k, uint32_t, uint32_t) { k[get_u32(&k[KeyHeader::kRoot]) * kNode] = 83; },
       [] { vd::open(CARDS2); }},
      // The last leaf links forwards to the first: NEXT read the same cards forever.
      {"leaf chain loops forwards",
       [](std::vector<uint8_t>& k, uint32_t first, uint32_t last) { put_u32(&k[last * kNode + KeyNode::kNext], first); },
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         set(name_key);
         walk(next);
       }},
      // The first leaf links backwards to the last: PREVIOUS, and SKIP backwards, the same.
      {"leaf chain loops backwards",
       [](std::vector<uint8_t>& k, uint32_t first, uint32_t last) {
         put_u32(&k[first * kNode + KeyNode::kPrevious], last);
       },
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         set(name_key);
         walk(previous);
       }},
      {"leaf chain loops under a skip",
       [](std::vector<uint8_t>& k, uint32_t first, uint32_t last) { put_u32(&k[last * kNode + KeyNode::kNext], first); },
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         set(name_key);
         skip(CARDS2, 1000000);
       }},
      // The walks below were bounded by the header's node count: with its high byte damaged
      // they went round the same nodes for minutes (found as a time-out of the key file target).
      {"an empty leaf linked to itself forwards", emptied_and_looping(Leaf::Second, KeyNode::kNext), walking(next)},
      {"an empty leaf linked to itself backwards", emptied_and_looping(Leaf::Second, KeyNode::kPrevious),
       walking(previous)},
      {"an empty first leaf linked to itself", emptied_and_looping(Leaf::First, KeyNode::kNext), walking(next)},
      {"an empty last leaf linked to itself", emptied_and_looping(Leaf::Last, KeyNode::kPrevious), walking(previous)},
      {"the n-th entry along an empty leaf linked to itself", emptied_and_looping(Leaf::Second, KeyNode::kNext),
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         get(name_key, 20);
       }},
      {"the ordinal of a card behind a first leaf linked to itself",
       [](std::vector<uint8_t>& k, uint32_t first, uint32_t) {
         put_u32(&k[first * kNode + KeyNode::kNext], first);
         swell_node_count(k);
       },
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         get(CARDS2, 25);
         pointer(name_key);
       }},
      {"a search past a root linked to itself",
       [](std::vector<uint8_t>& k, uint32_t, uint32_t) {
         const uint32_t root = get_u32(&k[KeyHeader::kRoot]);
         put_u32(&k[root * kNode + KeyNode::kNext], root);
         swell_node_count(k);
       },
       [name_key] {
         ASSERT_EQ(vd::open(CARDS2), 0);
         CARDS2.clear();
         CARDS2.record.set(CAR_LASTNAME, Value::of_text("ZZZ"));
         get(CARDS2, name_key);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = key_;
    c.damage(damaged, first_leaf(), last_leaf());
    write_bytes(path("CARDS2.K01"), damaged);
    const vd::testing::TimeBound bound(std::chrono::seconds(20), c.name);
    expect_halt(c.run, err::kInvalidKeyFile);
    reset_file_engine();
    platform::dos_close_all();
    open_files().reset();
  }
}

}  // namespace
}  // namespace vd
