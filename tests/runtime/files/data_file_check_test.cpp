/*
 * Builds a small valid pair of data and memo files, damages copies of them one way at a time, and
 * compares the problem lines that check_data_file returns with the expected ones. The fixture
 * writes its five cards through the normal add, delete and commit calls, so the starting bytes are
 * the runtime's own. Each case edits raw bytes at offsets worked out by rec and block, then writes
 * both files back. Every case starts from the same saved bytes, so no damage carries over into the
 * next.
 */
#include "runtime/files/data_file_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/files.h"
#include "runtime/core/bytes.h"
#include "runtime/core/clear.h"
#include "runtime/files/data_file.h"
#include "tests/runtime/files/data_fixture.h"

namespace vd {
namespace {

using testing_files::read_bytes;
using testing_files::write_bytes;

// A record takes 95 bytes: a status byte, a 4-byte link and 90 bytes of data, so a field sits at
// rec(n) + 5 + its offset. Record numbers start at 1: rec(4) is 418 + 3 * 95 = 703.
constexpr size_t kRecords = 418;
size_t rec(uint32_t n) { return kRecords + (n - 1) * 95; }
// Blocks also count from 1 and follow the 6-byte memo header. The first 4 bytes of a block link to
// the next one; block(3) is 6 + 2 * 256 = 518.
size_t block(uint32_t b) { return 6 + (b - 1) * 256; }

// Five cards: memos in blocks 1 (card 1), 2 (card 3), 3 (card 4), none for cards 2 and 5; card 4
// deleted, so block 3 is the free chain and record 4 the deleted chain.
class CheckTest : public testing_files::DataDirTest {
 protected:
  CheckTest() : cards_(app::CARDS2_DECLARATION), f_(cards_) {}
  void SetUp() override {
    DataDirTest::SetUp();
    create_and_open(f_, "CARDS2.DAT");
    for (int i = 1; i <= 5; ++i) {
      // Without this, cards 2 and 5 would inherit the memo text of the card before them and take
      // blocks of their own.
      cards_.clear();
      if (i == 1 || i == 3 || i == 4) std::memset(cards_.memo.data(), 'M', 30);
      add_record(f_);
    }
    ASSERT_TRUE(read_record(f_, 4));
    delete_record(f_, 4);
    // The commit comes first: the next call then puts record 4 on the deleted chain and its memo
    // block on the free chain.
    commit_data_file(f_);
    after_deletions_committed(f_);
  }
  void TearDown() override {
    close_data_file(f_);
    DataDirTest::TearDown();
  }
  std::vector<std::string> check() { return check_data_file(path("CARDS2.DAT"), &app::CARDS2_DECLARATION); }

  // Must stay above f_, which is constructed from it; members are built in the order they are
  // declared.
  DeclaredFile cards_;
  DataFile f_;
};

TEST_F(CheckTest, ASoundFileHasNoProblemsWhileItIsOpen) { EXPECT_EQ(check(), std::vector<std::string>{}); }

TEST_F(CheckTest, EachProblemIsReported) {
  using B = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::function<void(B& dat, B& mem)> change;
    std::vector<std::string> lines;  // a part of each line expected, in order
  };
  // One change can cause several lines. Pointing record 3 at block 1 uses that block twice and
  // also leaves block 2 in no chain, so two lines are expected. A 120-byte memo fits into one
  // 256-byte block, so linking block 1 to block 2 already makes its chain too long. For CAR:YEAR,
  // the middle of three bytes becomes 0x1A, whose low digit is 10. The last case expects no line,
  // because the data of a deleted record is not checked.
  const Case cases[] = {
      {"deleted count", [](B& d, B&) { put_u32(&d[9], 2); }, {"deleted_count 2, records marked deleted 1"}},
      {"last live", [](B& d, B&) { put_u32(&d[25], 4); }, {"last_live 4, highest live record 5"}},
      {"first live", [](B& d, B&) { put_u32(&d[29], 0); }, {"first_live 0, lowest live record 1"}},
      {"deleted chain loop", [](B& d, B&) { put_u32(&d[rec(4) + 1], 4); }, {"comes back to record 4"}},
      {"deleted chain outside", [](B& d, B&) { put_u32(&d[rec(4) + 1], 50); }, {"record 50 after record 4 is outside"}},
      {"deleted chain through a live record",
       [](B& d, B&) { put_u32(&d[33], 2); },
       {"record 2 is not marked deleted", "record 4 is deleted but not in the deleted chain"}},
      {"cut off", [](B& d, B&) { d.resize(rec(5) + 20); }, {"holds 4 whole records of the 5"}},
      {"bytes after the records", [](B& d, B&) { d.push_back(0); }, {"1 bytes after the last record"}},
      {"no signature", [](B& d, B&) { d[0] = 0; }, {"signature"}},
      {"memo block twice",
       [](B& d, B&) { put_u32(&d[rec(3) + 1], 1); },
       {"record 3: memo block 1 is also in the memo of record 1", "memo block 2 is neither"}},
      {"memo block on the free chain", [](B& d, B&) { put_u32(&d[rec(5) + 1], 3); }, {"record 5: memo block 3 is also on the free chain"}},
      {"memo outside", [](B& d, B&) { put_u32(&d[rec(1) + 1], 9); }, {"record 1: memo block 9 is outside blocks 1..3", "memo block 1 is neither"}},
      {"memo loop", [](B&, B& m) { put_u32(&m[block(1)], 1); }, {"record 1: memo chain comes back to block 1"}},
      {"memo chain too long", [](B&, B& m) { put_u32(&m[block(1)], 2); }, {"record 1: memo chain of 2 blocks is longer than the memo", "record 3: memo block 2 is also in the memo of record 1"}},
      {"free chain loop", [](B&, B& m) { put_u32(&m[block(3)], 3); }, {"free chain: comes back to block 3"}},
      {"free chain outside", [](B&, B& m) { put_u32(&m[2], 8); }, {"free chain: block 8 is outside", "memo block 3 is neither"}},
      {"memo signature", [](B&, B& m) { m[1] = 0; }, {"memo file: no memo file header"}},
      {"memo tail", [](B&, B& m) { m.resize(m.size() + 7); }, {"7 bytes after the last whole block"}},
      // Records whose bytes no statement writes; the memo a broken record names is no card's.
      {"a status byte without ADD's bit", [](B& d, B&) { d[rec(2)] = 0x00; }, {"record 2: status byte 0x00"}},
      {"a status byte with a bit no statement sets", [](B& d, B&) { d[rec(5)] = 0x03; }, {"record 5: status byte 0x03"}},
      {"a deleted record's status byte", [](B& d, B&) { d[rec(4)] = 0x90; }, {"record 4: status byte 0x90"}},
      {"a packed digit above 9",
       [](B& d, B&) { d[rec(1) + 5 + 63 + 1] = 0x1A; },
       {"record 1: CAR:YEAR is not a packed decimal (00 1A 00)", "memo block 1 is neither"}},
      {"a decimal's first byte with bits 6..4",
       [](B& d, B&) { d[rec(3) + 5 + 66] = 0x10; },
       {"record 3: CAR:PRICE is not a packed decimal", "memo block 2 is neither"}},
      {"a NUL in a text field", [](B& d, B&) { d[rec(2) + 5 + 10] = 0; }, {"record 2: CAR:LASTNAME holds a NUL byte"}},
      {"a NUL at the end of the last text field", [](B& d, B&) { d[rec(5) + 5 + 89] = 0; }, {"record 5: CAR:SCANIMAGE holds a NUL byte"}},
      {"a deleted record keeps whatever data it had", [](B& d, B&) { d[rec(4) + 5 + 10] = 0; }, {}},
  };
  const B dat0 = read_bytes(path("CARDS2.DAT")), mem0 = read_bytes(path("CARDS2.MEM"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    B dat = dat0, mem = mem0;
    c.change(dat, mem);
    write_bytes(path("CARDS2.DAT"), dat);
    write_bytes(path("CARDS2.MEM"), mem);
    const std::vector<std::string> lines = check();
    // A wrong number of lines ends the whole test here, which keeps the index into c.lines below
    // within range.
    ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
  }
}

TEST_F(CheckTest, MissingAndShortFilesAreReportedNotFollowed) {
  EXPECT_EQ(check_data_file(path("NONE.DAT")).size(), 1u);
  // These three bytes begin with the right signature, C3, so it is the length that must be
  // reported.
  write_bytes(path("SHORT.DAT"), {0x43, 0x33, 1});
  EXPECT_NE(check_data_file(path("SHORT.DAT")).at(0).find("shorter than its 85-byte header"), std::string::npos);
}

}  // namespace
}  // namespace vd
