// The help file reader: both block formats, the index, topic records and damaged files.
#include <random>

#include "tests/runtime/screen/help_fixture.h"

namespace vd {
namespace {

namespace hl = help_layout;
using Bytes = std::vector<uint8_t>;

TEST(HelpBlocks, SecondFormatDecodesRunsOnlyWhenAllowed) {
  struct Case {
    Bytes block;
    size_t cells;
    Bytes decoded;
  };
  const Case cases[] = {
      {{1, 'a', 0x00, 'b', 3, 'c'}, 5, {'a', 'b', 'b', 'b', 'c'}},
      {{1, 0x00, 0x00, 2, 'x'}, 3, {0, 0, 'x'}},                // a run of zeros
      {{0, 'a', 0x00, 'b', 3}, 4, {'a', 0x00, 'b', 3}},         // first byte 0: no runs
      {{1, 0x00, 'z', 200}, 4, {'z', 'z', 'z', 'z'}},           // stops at the cells wanted
      {{1, 'a', 0x00, 'b'}, 4, {'a'}},                          // a run cut off by the block's end
      {{}, 4, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_second_format(c.block, c.cells), c.decoded);
}

TEST(HelpBlocks, FirstFormatDecodesTwoByteUnits) {
  struct Case {
    Bytes block;
    size_t units;
    Bytes decoded;
  };
  const Case cases[] = {
      {{'A', 0x1F, 0xFF, ' ', 0x17, 3, 'B', 0x1E}, 5, {'A', 0x1F, ' ', 0x17, ' ', 0x17, ' ', 0x17, 'B', 0x1E}},
      {{0xFF, 'x', 0x07, 9}, 2, {'x', 0x07, 'x', 0x07}},
      {{'A', 0x1F, 'B'}, 4, {'A', 0x1F}},        // an odd byte at the end is no unit
      {{0xFF, 'x', 0x07}, 4, {}},                // a run without its count
  };
  for (const auto& c : cases) EXPECT_EQ(decode_first_format(c.block, c.units), c.decoded);
}

TEST(HelpBlocks, SecondFormatEncodingRoundTrips) {
  const Bytes samples[] = {
      Bytes(2000, 0xB2), {0, 0, 0, 1, 0, 2}, {'a', 'b', 'b', 'b', 'c', 'c', 'c', 'c'}, Bytes(600, 0x1F), {},
  };
  for (const auto& s : samples) {
    const auto coded = encode_second_format(s);
    EXPECT_EQ(decode_second_format(coded, s.size()), s);
  }
  EXPECT_LT(encode_second_format(Bytes(2000, ' ')).size(), 40u);
}

// A first-format file built from its layout: one topic of 2 x 3 cells whose second row's middle
// cell is transparent, and a link.
Bytes first_format_file() {
  Bytes topic(hl::kHeadSize);
  const Bytes block1 = {'H', 0x4F, 'i', 0x4F, '!', 0x4E, 0xFF, ' ', 0x4F, 3};
  const Bytes block2 = {0xFF, 0, 0, 2, 0x01, 0};  // flags of cells 1..6: only cell 5 is transparent
  put_u16(topic.data() + hl::kBlock1Length, static_cast<uint16_t>(block1.size()));
  put_u16(topic.data() + hl::kBlock2Length, static_cast<uint16_t>(block2.size()));
  topic[hl::kHeight] = 2;
  topic[hl::kWidth] = 3;
  topic[hl::kRow] = 0x80 + 4;
  topic[hl::kColumn] = 10;
  topic[hl::kLinkCount] = 1;
  const Bytes link = {1, 1, 'N', 'E', 'X', 'T', ' ', ' ', ' ', ' '};
  topic.insert(topic.end(), link.begin(), link.end());
  topic.insert(topic.end(), block1.begin(), block1.end());
  topic.insert(topic.end(), block2.begin(), block2.end());
  Bytes file(hl::kHeaderSize);
  put_u16(file.data(), hl::kFirstFormat);
  file.insert(file.end(), topic.begin(), topic.end());
  put_u32(file.data() + hl::kIndexOffset, static_cast<uint32_t>(file.size()));
  const Bytes entry = {'F', 'I', 'R', 'S', 'T', ' ', ' ', ' ', 6, 0, 0, 0};
  file.insert(file.end(), entry.begin(), entry.end());
  return file;
}

TEST_F(HelpTest, ReadsAFirstFormatFileBuiltByHand) {
  write_file("OLD.HLP", first_format_file());
  auto f = HelpFile::open("OLD.HLP");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->format(), hl::kFirstFormat);
  const auto index = f->read_index();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].name, "FIRST   ");
  const auto t = f->read_topic(index[0].offset, hl::kFirstFormat);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->height, 2);
  EXPECT_EQ(t->width, 3);
  EXPECT_TRUE(t->fixed);
  EXPECT_EQ(t->row, 4);
  EXPECT_EQ(t->column, 10);
  ASSERT_EQ(t->links.size(), 1u);
  EXPECT_EQ(t->links[0].topic, "NEXT    ");
  const std::string chars = {'H', 'i', '!', ' ', ' ', ' '};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t->cells[i].character, static_cast<uint8_t>(chars[i])) << i;
    EXPECT_EQ(t->cells[i].kind, i == 4 ? HelpCellKind::Transparent : HelpCellKind::Own) << i;
  }
  EXPECT_EQ(t->cells[2].colour, 0x4E);
}

TEST(HelpTopicRecord, SecondFormatColourBitsMakeTransparentAndUnderneathCells) {
  TopicSpec topic{"T", {"A B "}, 0, {0x1F, 0x20, 0x26, 0x2F}, 0, 0, {}};
  const Bytes file = second_format_file({topic});
  const auto t = decode_topic(std::span(file).subspan(hl::kHeaderSize), hl::kSecondFormat);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cells[0].kind, HelpCellKind::Own);          // 0x1F: its own colour
  EXPECT_EQ(t->cells[1].kind, HelpCellKind::Transparent);  // a blank with bit 0x20
  EXPECT_EQ(t->cells[2].kind, HelpCellKind::Underneath);   // 'B' with bits 0x60 = 0x20
  EXPECT_EQ(t->cells[2].colour, 0x26);
  EXPECT_EQ(t->cells[3].kind, HelpCellKind::Transparent);
}

TEST(HelpTopicRecord, NamesNoWindowWithoutSizeOrBeyondTheScreen) {
  for (auto [h, w] : {std::pair{0, 10}, {3, 0}, {26, 10}, {3, 81}}) {
    Bytes rec(hl::kHeadSize + 4);
    rec[hl::kHeight] = static_cast<uint8_t>(h);
    rec[hl::kWidth] = static_cast<uint8_t>(w);
    EXPECT_FALSE(decode_topic(rec, hl::kSecondFormat)) << h << " x " << w;
  }
}

TEST(HelpTopicRecord, ShortBlocksLeaveTheRestOfTheWindowTransparent) {
  TopicSpec topic{"T", {"abcd", "efgh"}, 0, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0, 0, {}};
  Bytes file = second_format_file({topic});
  const size_t head = hl::kHeaderSize;
  // Cut the record inside its second block: the colours of the last cells are missing.
  const size_t len1 = get_u16(file.data() + head), len2 = get_u16(file.data() + head + 2);
  Bytes record(file.begin() + static_cast<long>(head), file.begin() + static_cast<long>(head + hl::kHeadSize + len1 + len2 - 1));
  const auto t = decode_topic(record, hl::kSecondFormat);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cells[0].kind, HelpCellKind::Own);
  EXPECT_EQ(t->cells[6].kind, HelpCellKind::Own);
  EXPECT_EQ(t->cells[7].kind, HelpCellKind::Transparent);
}

TEST_F(HelpTest, IndexIsSortedAndEndsWithTheFile) {
  Bytes file = second_format_file({{"ZED", {"z"}}, {"alpha", {"a"}}, {"MIDDLE", {"m"}}});
  file.insert(file.end(), {'P', 'A', 'R'});  // a partial entry at the end is dropped
  write_file("H.HLP", file);
  const auto index = HelpFile::open("H.HLP")->read_index();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0].name, "ALPHA   ");
  EXPECT_EQ(index[1].name, "MIDDLE  ");
  EXPECT_EQ(index[2].name, "ZED     ");
}

TEST_F(HelpTest, IndexOffsetsOutsideTheFileGiveNoIndex) {
  for (uint32_t offset : {0u, 6u, 100000u, 0xFFFFFFFFu}) {
    Bytes file = second_format_file({{"A", {"a"}}});
    put_u32(file.data() + hl::kIndexOffset, offset);
    write_file("H.HLP", file);
    EXPECT_TRUE(HelpFile::open("H.HLP")->read_index().empty()) << offset;
  }
}

// Damaged files, made by cutting and by changing bytes at random (a fixed seed): reading the
// index and every topic it names stays inside the file and never fails.
TEST_F(HelpTest, DamagedFilesAreReadWithoutHarm) {
  const Bytes good = second_format_file({{"ONE", {"one  ", "two  "}, 0x1F, {}, 0, 0, {{2, 1, 3, 0x70, 0x1E, "TWO"}, {2, 4, 1, 0x70, 0x1E, "ONE"}}},
                                         {"TWO", {"x"}}});
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Bytes file = good;
    if (round % 3 == 0) file.resize(random() % file.size());
    for (int k = 0; k < 4; ++k)
      if (!file.empty()) file[random() % file.size()] = static_cast<uint8_t>(random());
    write_file("D.HLP", file);
    auto f = HelpFile::open("D.HLP");
    ASSERT_TRUE(f);
    for (const auto& e : f->read_index())
      if (auto t = f->read_topic(e.offset, f->format())) {
        EXPECT_EQ(t->cells.size(), static_cast<size_t>(t->height * t->width));
      }
  }
}

TEST(HelpTopicName, IsEightCharactersUpperCaseBlankPadded) {
  EXPECT_EQ(help_topic_name("main"), "MAIN    ");
  EXPECT_EQ(help_topic_name("SETUP_TAB"), "SETUP_TA");
  EXPECT_EQ(help_topic_name(""), "        ");
}

}  // namespace
}  // namespace vd
