/*
 * Exercises MemoryTable through its entry buffer: a test fills the buffer, calls an operation,
 * then checks the posted error, the pointer and the state. An add stores what the buffer holds and
 * a successful get overwrites it, so the buffer carries data from one step to the next. The error
 * state and the conventional memory are global, and the fixture resets both before each test.
 */
#include "runtime/core/memory_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/memory.h"
#include "runtime/core/errors.h"

namespace vd {
namespace {

// An entry of a LONG value and a STRING(4) tag; a second table orders by a DECIMAL(5,2).
const FieldDef kFields[] = {{"N", Shape::long_(), 0}, {"TAG", Shape::string(4), 4}};
const FieldDef kDecimalFields[] = {{"D", Shape::decimal(5, 2), 0}};

class Table : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::conventional_memory().reset();
    error_state().reset();
  }
  void add(long value, const char* tag = "") {
    t.buffer().set(0, Value::of_long(static_cast<int32_t>(value)));
    t.buffer().set(1, Value::of_text(tag));
    t.add();
  }
  // Reads through get, so it moves the pointer and overwrites the buffer. Check pointer() and
  // state() before calling it.
  std::vector<long> values() {
    std::vector<long> out;
    for (long i = 1; i <= t.records(); ++i) {
      t.get(i);
      out.push_back(to_long(t.buffer().value(0)));
    }
    return out;
  }
  MemoryTable t{kFields, 8};
};

TEST_F(Table, GetOnAnEmptyTablePosts30AndPointsAt1) {
  t.get(1);
  EXPECT_EQ(error_code(), err::kEntryNotFound);
  EXPECT_EQ(t.pointer(), 1);
  EXPECT_EQ(t.state(), MemoryTable::kGetFailed);
}

TEST_F(Table, AddAtAPositionInsertsOrAppends) {
  for (long v = 1; v <= 6; ++v) add(v);
  t.buffer().set(0, Value::of_long(100));
  t.add(1);
  EXPECT_EQ(t.pointer(), 1);
  t.buffer().set(0, Value::of_long(200));
  // Position 9 lies past the seven entries present, so the entry is appended and the pointer
  // becomes 8, not 9.
  t.add(9);
  EXPECT_EQ(t.pointer(), 8);
  EXPECT_EQ(values(), (std::vector<long>{100, 1, 2, 3, 4, 5, 6, 200}));
}

TEST_F(Table, DeleteAfterGetLeavesNoCurrentEntry) {
  for (long v = 1; v <= 7; ++v) add(v);
  t.get(7);
  t.remove();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(t.records(), 6);
  EXPECT_EQ(t.pointer(), 0);
  t.remove();  // nothing current any more
  EXPECT_EQ(error_code(), err::kEntryNotAvailable);
}

TEST_F(Table, PutOnlyAfterGetAddOrPut) {
  add(1);
  add(2);
  t.get(1);
  t.buffer().set(0, Value::of_long(10));
  t.put();
  EXPECT_EQ(error_code(), 0);
  t.remove();  // DELETE right after PUT is refused and changes nothing
  EXPECT_EQ(error_code(), err::kEntryNotAvailable);
  EXPECT_EQ(values(), (std::vector<long>{10, 2}));
  // The gets inside values() left a current entry; sorting drops it, which is why the next put is
  // refused.
  t.sort(0);
  t.put();
  EXPECT_EQ(error_code(), err::kEntryNotAvailable);
}

TEST_F(Table, OrderedAddKeepsEqualEntriesInTheOrderAdded) {
  for (auto [v, tag] : {std::pair{5L, "A"}, {3L, "B"}, {5L, "C"}}) {
    t.buffer().set(0, Value::of_long(static_cast<int32_t>(v)));
    t.buffer().set(1, Value::of_text(tag));
    t.add_by(0);
  }
  EXPECT_EQ(t.pointer(), 3);  // the second 5 is the last entry
  EXPECT_EQ(values(), (std::vector<long>{3, 5, 5}));
  t.get(3);
  EXPECT_EQ(t.buffer().value(1).bytes(), "C   ");
}

TEST_F(Table, GetByKeyField) {
  for (long v : {10, 20, 30}) add(v);
  // With 10, 20 and 30 stored, a missed key leaves the pointer at the first greater entry: 25
  // gives 3 and 1 gives 1. Key 31 has no greater entry, so the pointer is 0 and the error differs.
  struct Case {
    long key;
    int error;
    long pointer;
  } cases[] = {{20, 0, 2}, {25, err::kEntryNotFound, 3}, {31, err::kEntryNotAvailable, 0}, {1, err::kEntryNotFound, 1}};
  for (const auto& c : cases) {
    t.buffer().set(0, Value::of_long(static_cast<int32_t>(c.key)));
    t.buffer().set(1, Value::of_text("KEEP"));
    t.get_by(0);
    EXPECT_EQ(error_code(), c.error) << c.key;
    EXPECT_EQ(t.pointer(), c.pointer) << c.key;
    // Only an equal entry is copied into the buffer.
    EXPECT_EQ(t.buffer().value(1).bytes(), c.error ? "KEEP" : "    ") << c.key;
  }
}

TEST_F(Table, FreeEmptiesAndReturnsTheMemory) {
  const size_t before = platform::conventional_memory().free_bytes();
  for (long v = 0; v < 100; ++v) add(v);
  // 100 entries of 8 bytes make 800 bytes, and the strict comparison expects the table to use more
  // than the bare entry data. Free must give back that extra too.
  EXPECT_LT(platform::conventional_memory().free_bytes(), before - 800);
  t.free();
  EXPECT_EQ(t.records(), 0);
  EXPECT_EQ(t.pointer(), 0);
  EXPECT_EQ(platform::conventional_memory().free_bytes(), before);
}

TEST_F(Table, RunningOutOfMemoryPosts8) {
  platform::conventional_memory().reset(100);
  int added = 0;
  // The counter also steps after the add that fails, hence added - 1 below. Thirteen entries need
  // 104 bytes, so 100 bytes run out well before the limit of 20.
  for (long v = 0; v < 20 && error_code() == 0; ++v, ++added) add(v);
  EXPECT_EQ(error_code(), err::kInsufficientMemory);
  EXPECT_EQ(t.state(), MemoryTable::kAddFailed);
  EXPECT_EQ(t.records(), added - 1);
  platform::conventional_memory().reset(0);
  MemoryTable fresh{kFields, 8};
  fresh.records();
  fresh.add();  // not even the list can be had
  EXPECT_EQ(error_code(), err::kInsufficientMemory);
  EXPECT_EQ(fresh.records(), 0);
}

TEST_F(Table, SortOrdersLargeTablesAndLeavesNoCurrentEntry) {
  std::mt19937 rng(7);
  std::vector<long> expected;
  for (int i = 0; i < 1000; ++i) {
    // The cast comes before the subtraction so that small remainders go negative instead of
    // wrapping as unsigned. Values span -250 to 249, so 1000 of them must contain duplicates.
    const long v = static_cast<long>(rng() % 500) - 250;
    expected.push_back(v);
    add(v);
  }
  t.sort(0);
  EXPECT_EQ(t.pointer(), 0);
  EXPECT_EQ(t.state(), MemoryTable::kSorted);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(values(), expected);
}

TEST_F(Table, DecimalFieldsOrderBySignThenMagnitude) {
  MemoryTable d{kDecimalFields, 4};
  // The explicit length keeps the zero bytes, which would otherwise end the string after its first
  // byte.
  const std::string negative_zero("\x80\0\0\0", 4);
  for (const Value& v : {Value::of_real(1.5), Value::of_real(-2.25), Value(Shape::decimal(5, 2), negative_zero),
                         Value::of_real(0), Value::of_real(-10)}) {
    d.buffer().set(0, v);
    d.add_by(0);
  }
  std::vector<std::string> order;
  for (long i = 1; i <= d.records(); ++i) {
    d.get(i);
    // Compared as unpacked text because -0.00 and 0.00 are equal as numbers, and the test needs to
    // tell them apart.
    order.push_back(unpack_decimal(d.buffer().data(), 5, 2));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"-10.00", "-2.25", "-0.00", "0.00", "1.50"}));
}

}  // namespace
}  // namespace vd
