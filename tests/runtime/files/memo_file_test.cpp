#include "runtime/files/memo_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/bytes.h"
#include "runtime/files/crc16.h"
#include "tests/runtime/files/data_fixture.h"

namespace vd {
namespace {

using testing_files::read_bytes;
using testing_files::write_bytes;

constexpr size_t kBuffer = 800;  // room for four blocks of text

class MemoTest : public testing_files::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    file_ = path("T.MEM");
    ASSERT_EQ(create_memo_file(file_), 0);
    reopen();
  }
  void TearDown() override {
    close_memo_file(memo_);
    DataDirTest::TearDown();
  }
  void reopen() {
    close_memo_file(memo_);
    ASSERT_EQ(open_memo_file(memo_, file_, 0x22, nullptr), 0);
  }
  static std::vector<uint8_t> text(size_t n, char c = 'x') {
    std::vector<uint8_t> b(kBuffer, ' ');
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(c + i % 7);
    return b;
  }
  uint32_t write(const std::vector<uint8_t>& b) {
    uint32_t link = 99;
    EXPECT_EQ(memo_write(memo_, b, link), 0);
    return link;
  }
  std::vector<uint8_t> read(uint32_t link) {
    std::vector<uint8_t> b(kBuffer, '?');
    EXPECT_EQ(memo_read(memo_, link, b), 0);
    return b;
  }
  uint32_t next_on_disk(uint32_t block) { return get_u32(&read_bytes(file_)[6 + (block - 1) * 256]); }
  uint32_t free_on_disk() { return get_u32(&read_bytes(file_)[2]); }
  size_t size_on_disk() { return read_bytes(file_).size(); }

  std::string file_;
  MemoFile memo_;
};

TEST_F(MemoTest, BlocksTakenByTextLength) {
  struct Case {
    size_t length;
    size_t blocks;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{252, 1}, Case{253, 2}, Case{504, 2}, Case{505, 3}}) {
    SCOPED_TRACE(c.length);
    close_memo_file(memo_);
    ASSERT_EQ(create_memo_file(file_), 0);
    reopen();
    const std::vector<uint8_t> b = text(c.length);
    const uint32_t link = write(b);
    EXPECT_EQ(link, c.blocks ? 1u : 0u);
    EXPECT_EQ(size_on_disk(), 6 + 256 * c.blocks);
    if (c.blocks) {
      EXPECT_EQ(next_on_disk(static_cast<uint32_t>(c.blocks)), 0u);
      EXPECT_EQ(read(link), b);
    }
  }
}

TEST_F(MemoTest, LastBlockIsZeroFilledAndReadsBackAsBlanks) {
  const std::vector<uint8_t> b = text(253);
  ASSERT_EQ(write(b), 1u);
  const std::vector<uint8_t> disk = read_bytes(file_);
  EXPECT_EQ(next_on_disk(1), 2u);
  EXPECT_EQ(disk[6 + 256 + 4], b[252]);
  for (size_t i = 6 + 256 + 5; i < disk.size(); ++i) ASSERT_EQ(disk[i], 0) << i;
  EXPECT_EQ(read(1), b);
  EXPECT_EQ(memo_crc(memo_), crc16_arc(b));
}

// The zero bytes that end a block read as blanks, found from the end some bytes at a time; a zero
// before the last byte that is not zero is text, and so is everything the buffer takes when the
// block goes on past it with bytes that are not zero.
TEST_F(MemoTest, ZerosEndingABlockReadAsBlanksAndNoOthers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> text;  // from byte 4 of the block; the rest of the block is zero
    size_t buffer;
    std::vector<uint8_t> expected;
  };
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  auto blanked = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n, ' ');
    return b;
  };
  const std::vector<uint8_t> with_zero = {'A', 0, 'B'};
  const std::vector<uint8_t> zero_in_word = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 'H'};
  std::vector<uint8_t> zero_then_more(30, 0);
  zero_then_more[0] = 'C';
  zero_then_more[29] = 'D';
  const Case cases[] = {
      {"all zero", {}, 40, blanked({}, 40)},
      {"one byte", bytes("A"), 40, blanked(bytes("A"), 40)},
      {"a zero inside the text", with_zero, 40, blanked(with_zero, 40)},
      {"a word and one", bytes("ABCDEFGHI"), 40, blanked(bytes("ABCDEFGHI"), 40)},
      {"two whole words", bytes("ABCDEFGHIJKLMNOP"), 40, blanked(bytes("ABCDEFGHIJKLMNOP"), 40)},
      {"a zero at the end of a word", zero_in_word, 40, blanked(zero_in_word, 40)},
      {"the whole text", std::vector<uint8_t>(252, 'x'), 252, std::vector<uint8_t>(252, 'x')},
      {"a text of several words ending inside the buffer", std::vector<uint8_t>(77, 'x'), 120,
       blanked(std::vector<uint8_t>(77, 'x'), 120)},
      {"a zero at the end of 32 bytes", blanked(bytes("ABC"), 32), 120, blanked(bytes("ABC"), 120)},
      {"a buffer shorter than the text", bytes("ABCDEFGHIJ"), 4, bytes("ABCD")},
      {"a text one past sixteen bytes", std::vector<uint8_t>(17, 'x'), 40, blanked(std::vector<uint8_t>(17, 'x'), 40)},
      {"a text ending in the bytes after the buffer's last sixteen", std::vector<uint8_t>(45, 'x'), 47,
       blanked(std::vector<uint8_t>(45, 'x'), 47)},
      {"zeros the buffer takes before more text", zero_then_more, 20,
       std::vector<uint8_t>(zero_then_more.begin(), zero_then_more.begin() + 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> disk = read_bytes(file_);
    disk.resize(6);
    disk.resize(6 + 256, 0);
    put_u32(&disk[6], 0);
    std::copy(c.text.begin(), c.text.end(), disk.begin() + 10);
    close_memo_file(memo_);
    write_bytes(file_, disk);
    reopen();
    std::vector<uint8_t> b(c.buffer, '?');
    ASSERT_EQ(memo_read(memo_, 1, b), 0);
    EXPECT_EQ(b, c.expected);
  }
}

TEST_F(MemoTest, FreedBlocksAreTakenBeforeTheFileGrows) {
  uint32_t a = write(text(600));  // blocks 1, 2, 3
  const uint32_t keep = write(text(10));  // block 4
  ASSERT_EQ(memo_free(memo_, a), 0);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(free_on_disk(), 0u);  // given up: free once the statement's commit is made
  ASSERT_EQ(memo_give_back(memo_), 0);
  EXPECT_EQ(free_on_disk(), 3u);  // freed in chain order, so the last block heads the chain
  EXPECT_EQ(next_on_disk(3), 2u);
  EXPECT_EQ(next_on_disk(2), 1u);
  EXPECT_EQ(next_on_disk(1), 0u);
  const uint32_t b = write(text(300));  // two blocks off the free chain
  EXPECT_EQ(b, 3u);
  EXPECT_EQ(next_on_disk(3), 2u);
  EXPECT_EQ(next_on_disk(2), 0u);
  EXPECT_EQ(free_on_disk(), 1u);
  EXPECT_EQ(size_on_disk(), 6u + 4 * 256);
  const uint32_t c = write(text(600));  // block 1 from the chain, then two appended
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(next_on_disk(1), 5u);
  EXPECT_EQ(free_on_disk(), 0u);
  EXPECT_EQ(read(c), text(600));
  EXPECT_EQ(read(keep), text(10));
}

// A change never writes over the old chain, which a record on the disk may still name: the new
// text takes the free chain's blocks, then new ones at the end, and the old chain goes onto the
// free chain only when given back (after the statement's commit).
TEST_F(MemoTest, UpdateWritesOtherBlocksAndGivesTheOldChainBackAfter) {
  uint32_t spare = write(text(10));  // block 1, to be freed so the free chain is not empty
  uint32_t link = write(text(10));   // block 2
  ASSERT_EQ(memo_free(memo_, spare), 0);
  ASSERT_EQ(memo_give_back(memo_), 0);
  read(link);

  // Unchanged: nothing is written.
  const std::vector<uint8_t> before = read_bytes(file_);
  ASSERT_EQ(memo_update(memo_, text(10), link), 0);
  EXPECT_EQ(read_bytes(file_), before);

  // Grown to three blocks: the free block 1, then two new at the end; block 2 as it was.
  auto block_bytes = [&](uint32_t b) {
    const std::vector<uint8_t> all = read_bytes(file_);
    return std::vector<uint8_t>(all.begin() + 6 + (b - 1) * 256, all.begin() + 6 + b * 256);
  };
  const std::vector<uint8_t> old_block = block_bytes(2);
  ASSERT_EQ(memo_update(memo_, text(600, 'a'), link), 0);
  EXPECT_EQ(link, 1u);
  EXPECT_EQ(next_on_disk(1), 3u);
  EXPECT_EQ(next_on_disk(3), 4u);
  EXPECT_EQ(free_on_disk(), 0u);
  EXPECT_EQ(block_bytes(2), old_block);
  EXPECT_EQ(read(link), text(600, 'a'));
  ASSERT_EQ(memo_give_back(memo_), 0);
  EXPECT_EQ(free_on_disk(), 2u);
  EXPECT_EQ(next_on_disk(2), 0u);

  // Shrunk to one block: block 2 off the free chain; the three old blocks given back after.
  ASSERT_EQ(memo_update(memo_, text(100, 'b'), link), 0);
  EXPECT_EQ(link, 2u);
  EXPECT_EQ(next_on_disk(2), 0u);
  EXPECT_EQ(free_on_disk(), 0u);
  EXPECT_EQ(read(link), text(100, 'b'));
  ASSERT_EQ(memo_give_back(memo_), 0);
  EXPECT_EQ(free_on_disk(), 4u);
  EXPECT_EQ(next_on_disk(4), 3u);
  EXPECT_EQ(next_on_disk(3), 1u);
  EXPECT_EQ(next_on_disk(1), 0u);

  // Blank: the link is 0 and the chain is given up.
  ASSERT_EQ(memo_update(memo_, text(0), link), 0);
  EXPECT_EQ(link, 0u);
  ASSERT_EQ(memo_give_back(memo_), 0);
  EXPECT_EQ(free_on_disk(), 2u);

  // A record without a chain gets a new memo.
  ASSERT_EQ(memo_update(memo_, text(5), link), 0);
  EXPECT_EQ(link, 2u);
}

TEST_F(MemoTest, AppendingFillsAPartialBlockWithZerosFirst) {
  std::vector<uint8_t> disk = read_bytes(file_);
  disk.resize(6 + 100, 0x55);  // a block write that stopped short
  write_bytes(file_, disk);
  EXPECT_EQ(write(text(10)), 2u);
  disk = read_bytes(file_);
  ASSERT_EQ(disk.size(), 6u + 2 * 256);
  for (size_t i = 6 + 100; i < 6 + 256; ++i) ASSERT_EQ(disk[i], 0) << i;
}

TEST_F(MemoTest, EncryptedTextIsScrambledFromByteFour) {
  memo_.encrypted = true;
  memo_.key = 0x1234;
  const std::vector<uint8_t> b = text(20);
  ASSERT_EQ(write(b), 1u);
  const std::vector<uint8_t> disk = read_bytes(file_);
  EXPECT_EQ(next_on_disk(1), 0u);  // the next pointer is plain
  EXPECT_EQ(disk[10], b[0] ^ 0x34);
  EXPECT_EQ(disk[11], b[1] ^ 0x12);
  EXPECT_EQ(read(1), b);
}

// Chains that leave the file or come back on themselves give 60 and change nothing.
TEST_F(MemoTest, BrokenChainsGive60WithoutAWrite) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> pokes;  // (offset, 32-bit value) written into the file
    int op;                                            // 0 read, 1 free, 2 write (free chain), 3 update
    uint32_t link;
  };
  const Case cases[] = {
      {"read past the file", {}, 0, 9},
      {"read a loop", {{6, 2}, {6 + 256, 1}}, 0, 1},
      {"read a block pointing outside", {{6, 77}}, 0, 1},
      {"free a loop", {{6, 2}, {6 + 256, 1}}, 1, 1},
      {"free past the file", {{6 + 256, 40}}, 1, 1},
      {"write from a free chain that loops", {{2, 1}, {6, 1}}, 2, 0},
      {"write from a free chain outside", {{2, 50}}, 2, 0},
      {"update a loop", {{6, 2}, {6 + 256, 1}}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_memo_file(memo_);
    ASSERT_EQ(create_memo_file(file_), 0);
    reopen();
    write(text(300));  // blocks 1 and 2
    std::vector<uint8_t> disk = read_bytes(file_);
    for (auto [at, v] : c.pokes) put_u32(&disk[at], v);
    write_bytes(file_, disk);
    uint32_t link = c.link;
    std::vector<uint8_t> b(kBuffer, ' ');
    int e = 0;
    switch (c.op) {
      case 0: e = memo_read(memo_, link, b); break;
      case 1: e = memo_free(memo_, link); break;
      case 2: e = memo_write(memo_, text(600), link); break;
      case 3: memo_.crc = 0; memo_.crc_pending = false; e = memo_update(memo_, text(100), link); break;
    }
    EXPECT_EQ(e, 60);
    EXPECT_EQ(read_bytes(file_), disk);
  }
}

TEST_F(MemoTest, OpenChecksTheHeader) {
  close_memo_file(memo_);
  struct Case {
    std::vector<uint8_t> bytes;
    int error;
  };
  const Case cases[] = {{{0x4D, 0x33, 0, 0, 0, 0}, 0}, {{0x4D, 0x33, 0, 0, 0}, 60}, {{}, 60}, {{0x4D, 0x34, 0, 0, 0, 0}, 60}};
  for (const Case& c : cases) {
    write_bytes(file_, c.bytes);
    EXPECT_EQ(open_memo_file(memo_, file_, 0x22, nullptr), c.error);
    EXPECT_EQ(memo_.is_open(), c.error == 0);
    EXPECT_EQ(open_files().entries().size(), c.error == 0 ? 1u : 0u);
    close_memo_file(memo_);
  }
  EXPECT_EQ(open_memo_file(memo_, path("NONE.MEM"), 0x22, nullptr), 2);
}

}  // namespace
}  // namespace vd
