/*
 * Checks the cell-level video functions: write modes, cutting at the screen edges, saving and
 * restoring regions, clearing, cursor shapes and the mapping to monochrome. Tests write with
 * write_cells or write_text and read back with read_characters and read_attribute, counting rows
 * and columns from 1. The shared video_state steers them all: its adapter flags decide whether
 * colours are mapped, and text_output_off silences reads as well as writes, so it must be off
 * again before a test can look at the cells. The fixture resets that state around each test.
 */
#include "runtime/screen/video.h"

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/virtual_console.h"
#include "runtime/screen/video_state.h"

namespace vd {
namespace {

namespace wm = write_mode;

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_console(&con);
    video_state().reset();
    platform::conventional_memory().reset();
  }
  void TearDown() override {
    // Uninstalled here because con is destroyed with the fixture.
    platform::install_console(nullptr);
    video_state().reset();
    platform::conventional_memory().reset();
  }
  // Row 1, columns 1..8 hold "abcdefgh" in colour 0x1E.
  void fill() { write_text("abcdefgh", 1, 1, 0x1E); }
  std::string row1(int n = 8) { return read_characters(1, 1, n); }
  // The colours as one string of hex pairs, so a whole row is compared at once and a failure shows
  // all its cells.
  std::string colours(int n = 8) {
    std::string s;
    char buf[4];
    for (int c = 1; c <= n; ++c) {
      snprintf(buf, sizeof buf, "%02X", read_attribute(1, c));
      s += buf;
      if (c < n) s += ' ';
    }
    return s;
  }
  platform::VirtualConsole con;
};

// Takes the length explicitly, because the texts hold zeros that would end a plain C string.
std::span<const uint8_t> bytes(const char* s, size_t n) { return {reinterpret_cast<const uint8_t*>(s), n}; }

TEST_F(VideoTest, CharacterModesWithAZeroInTheText) {
  struct Case {
    unsigned mode;
    const char* chars;
    const char* attrs;
  };
  // X, Y, 0, Z go into six cells in colour 0x70 over 0x1E. By default the zero ends the characters
  // while the colour covers all six; kTransparent skips cell 3, goes on with Z and leaves cells 5
  // and 6 alone; kPad fills with blanks, kRepeat with the last character, Y. kKeepBackground joins
  // the old background 1 to the new foreground 0, giving 0x10. Bright and blink add 0x08 and 0x80
  // to 0x70, giving 0xF8.
  const Case cases[] = {
      {wm::kSetColour, "XYcdefgh", "70 70 70 70 70 70 1E 1E"},  // a 0 keeps the rest's characters
      {wm::kTransparent, "XYcZefgh", "70 70 1E 70 1E 1E 1E 1E"},
      {wm::kPad, "XY    gh", "70 70 70 70 70 70 1E 1E"},
      {wm::kRepeat, "XYYYYYgh", "70 70 70 70 70 70 1E 1E"},
      {wm::kKeepColour, "XYcdefgh", "1E 1E 1E 1E 1E 1E 1E 1E"},
      {wm::kKeepBackground, "XYcdefgh", "10 10 10 10 10 10 1E 1E"},
      {wm::kSetColour | wm::kBright | wm::kBlink, "XYcdefgh", "F8 F8 F8 F8 F8 F8 1E 1E"},
      {wm::kSetColour | wm::kReverse, "XYcdefgh", "07 07 07 07 07 07 1E 1E"},
  };
  for (const Case& c : cases) {
    fill();
    write_cells(bytes("XY\0Z", 4), 1, 1, 6, 0x70, c.mode);
    EXPECT_EQ(row1(), c.chars) << c.mode;
    EXPECT_EQ(colours(), c.attrs) << c.mode;
  }
}

TEST_F(VideoTest, ReverseKeepsBrightAndBlink) {
  // Only the three-bit colours change places: 0x9C is blink, background 1, bright 4, and becomes
  // blink, background 4, bright 1, which is 0xC9.
  write_cells(bytes("A", 1), 1, 1, 1, 0x9C, wm::kReverse);
  EXPECT_EQ(read_attribute(1, 1), 0xC9);
}

TEST_F(VideoTest, PairMode) {
  fill();
  // Each cell takes a character and its own colour. The zero in the second pair keeps the b, but
  // its colour 0x2A is still written.
  write_cells(bytes("P\x4F\0\x2A" "Q\x1F", 6), 1, 1, 3, 0, wm::kPairs);
  EXPECT_EQ(row1(), "PbQdefgh");
  EXPECT_EQ(colours(4), "4F 2A 1F 1E");
  fill();
  // With kTransparent a zero character leaves the whole cell alone, so the old 0x1E stays.
  write_cells(bytes("P\x4F\0\x2A" "Q\x1F", 6), 1, 1, 3, 0, wm::kPairs | wm::kTransparent);
  EXPECT_EQ(row1(), "PbQdefgh");
  EXPECT_EQ(colours(4), "4F 1E 1F 1E");
}

TEST_F(VideoTest, WritesAreCutAtTheScreenEdges) {
  write_text("ABCDEF", 1, 77, 0x07);
  EXPECT_EQ(read_characters(1, 77, 10), "ABCD");
  EXPECT_EQ(read_characters(2, 1, 1), " ");  // nothing spilled to the next row
  // The text would cover columns -1, 0 and 1, so only its third character lands on the screen.
  // Cutting on the left must skip characters, not shift them.
  write_text("XYZ", 1, -1, 0x07);
  EXPECT_EQ(read_characters(1, 1, 1), "Z");
  write_text("Q", 26, 1, 0x07);  // below the screen: nothing
  write_text("Q", 0, 1, 0x07);
}

TEST_F(VideoTest, MonochromeMapping) {
  EXPECT_EQ(map_colour(0x1B), 0x1B);  // a colour display maps nothing
  video_state().adapter_flags = adapter::kMonochromeMapping;
  // A bright foreground such as 0x1B becomes 0x0F and a plain one such as 0x31 becomes 0x07. Blink
  // survives in 0x9F, and 0x44, with both colours equal, goes to 0x00 so that hidden text stays
  // hidden.
  for (auto [in, out] : {std::pair<int, int>{0x1B, 0x0F}, {0x4E, 0x0F}, {0x31, 0x07}, {0x00, 0x00},
                         {0x70, 0x70}, {0x01, 0x01}, {0x79, 0x78}, {0x9F, 0x8F}, {0x44, 0x00}})
    EXPECT_EQ(map_colour(static_cast<uint8_t>(in)), out) << std::hex << in;
  write_text("A", 1, 1, 0x1B);
  EXPECT_EQ(read_attribute(1, 1), 0x0F);
}

TEST_F(VideoTest, SaveBlockLayout) {
  write_text("ab", 3, 5, 0x1E);
  write_text("cd", 4, 5, 0x2F);
  set_cursor_position(10, 20);
  cursor_insert();
  const auto block = save_region(3, 5, 2, 2);
  ASSERT_TRUE(block);
  // After the leading 0 come row, column, height and width as given. The cursor follows counted
  // from 0 with its column first, 19 and 9 for (10, 20), then the shape 0x0407 low byte first.
  // From byte 9 on each cell is a character and its colour, row by row.
  const std::vector<uint8_t> expected = {0x00, 3,    5,   2,   2,   19,  9,   0x07, 0x04,
                                         'a',  0x1E, 'b', 0x1E, 'c', 0x2F, 'd', 0x2F};
  EXPECT_EQ(block->bytes(), expected);
  EXPECT_EQ(platform::conventional_memory().used(), expected.size());
}

TEST_F(VideoTest, RestorePutsBackCellsCursorAndShape) {
  write_text("window", 5, 10, 0x1E);
  set_cursor_position(2, 3);
  cursor_normal();
  {
    // The block lives only in this scope: its end releases the memory that the last check expects
    // back.
    auto block = save_region(5, 10, 1, 6);
    ASSERT_TRUE(block);
    clear_window(0x70, 5, 10, 5, 15);
    set_cursor_position(20, 20);
    cursor_hidden();
    restore_region(*block);
  }
  EXPECT_EQ(read_characters(5, 10, 6), "window");
  EXPECT_EQ(read_attribute(5, 12), 0x1E);
  EXPECT_EQ(cursor_row(), 2);
  EXPECT_EQ(cursor_column(), 3);
  EXPECT_EQ(cursor_shape(), 0x0607);
  EXPECT_EQ(platform::conventional_memory().used(), 0u);  // the block gave its memory back
}

TEST_F(VideoTest, ColourBlockRestoredOnMonochromeIsMapped) {
  write_text("x", 1, 1, 0x1B);
  auto block = save_region(1, 1, 1, 1);
  // The flag changes after the save, so the block holds 0x1B unmapped and the mapping has to
  // happen on restore.
  video_state().adapter_flags = adapter::kMonochromeMapping;
  restore_region(*block);
  EXPECT_EQ(read_attribute(1, 1), 0x0F);
}

TEST_F(VideoTest, SaveFailsWithoutMemoryAndRegionsAreCut) {
  platform::conventional_memory().reset(100);
  // A full screen needs 9 + 25 * 80 * 2 = 4009 bytes, far above the 100 available; a failed save
  // must not keep any of them.
  EXPECT_FALSE(save_region(1, 1, 25, 80));
  EXPECT_EQ(platform::conventional_memory().used(), 0u);
  platform::conventional_memory().reset();
  const auto cut = save_region(24, 79, 5, 5);
  ASSERT_TRUE(cut);
  // From (24, 79) only 2 by 2 cells are on the screen, which gives 9 + 8 = 17 bytes.
  EXPECT_EQ(cut->size(), 9u + 2 * 2 * 2);
  // A region without rows is no failure: it gives a block of the nine header bytes alone.
  const auto empty = save_region(3, 3, 0, 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 9u);
}

TEST_F(VideoTest, ClearWindowIsCutAndMapped) {
  write_text("abc", 25, 78, 0x1E);
  // Cut to rows 24 and 25, columns 79 and 80, so the a in column 78 stays.
  clear_window(0x4E, 24, 79, 30, 90);
  EXPECT_EQ(read_characters(25, 78, 3), "a  ");
  EXPECT_EQ(read_attribute(25, 80), 0x4E);
  video_state().adapter_flags = adapter::kMonochromeMapping;
  clear_window(0x4E);
  EXPECT_EQ(read_attribute(1, 1), 0x0F);
  EXPECT_EQ(con.row_text(0), std::string(80, ' '));
}

TEST_F(VideoTest, TextOutputOffStopsWritesReadsRestoresAndClears) {
  write_text("keep", 1, 1, 0x1E);
  auto block = save_region(1, 1, 1, 4);
  video_state().text_output_off = true;
  write_text("lost", 1, 1, 0x70);
  clear_window(0x70);
  // The cells still hold "keep"; with output off a read gives an empty text and colour 0 instead.
  EXPECT_EQ(read_characters(1, 1, 4), "");
  EXPECT_EQ(read_attribute(1, 1), 0);
  video_state().text_output_off = false;
  EXPECT_EQ(read_characters(1, 1, 4), "keep");
  // Overwritten on purpose: if the restore did get through, "keep" would come back and show it.
  write_text("xxxx", 1, 1, 0x70);
  video_state().text_output_off = true;
  restore_region(*block);
  video_state().text_output_off = false;
  EXPECT_EQ(read_characters(1, 1, 4), "xxxx");
}

TEST_F(VideoTest, CursorShapesOnColourAndMonochromeAdapters) {
  cursor_normal();
  // The high byte is the cursor's first scan line and the low byte its last, so 0x0607 is a thin
  // line at the bottom of the cell.
  EXPECT_EQ(cursor_shape(), 0x0607);
  cursor_insert();
  EXPECT_EQ(cursor_shape(), 0x0407);
  cursor_block();
  EXPECT_EQ(cursor_shape(), 0x0107);
  cursor_hidden();
  EXPECT_TRUE(platform::cursor_shape_hidden(cursor_shape()));
  video_state().adapter_flags = adapter::kMonochrome | adapter::kMonochromeMapping;
  cursor_normal();
  EXPECT_EQ(cursor_shape(), 0x0B0D);
  cursor_insert();
  EXPECT_EQ(cursor_shape(), 0x050D);
  cursor_block();
  EXPECT_EQ(cursor_shape(), 0x020B);
}

TEST_F(VideoTest, DetectionFollowsTheConsole) {
  con.set_monochrome(true);
  detect_video();
  // Detection sets the mapping flag alone, not kMonochrome.
  EXPECT_EQ(video_state().adapter_flags, adapter::kMonochromeMapping);
  con.set_monochrome(false);
  detect_video();
  EXPECT_EQ(video_state().adapter_flags, 0);
}

TEST_F(VideoTest, BorderIsRememberedUnlessMonochromeOr0xFF) {
  // Only the low four bits are remembered: 0x13 gives 3. The two later calls must leave that 3 in
  // place.
  set_border(0x13);
  EXPECT_EQ(video_state().border, 3);
  set_border(0xFF);
  EXPECT_EQ(video_state().border, 3);
  video_state().adapter_flags = adapter::kMonochromeMapping;
  set_border(5);
  EXPECT_EQ(video_state().border, 3);
}

}  // namespace
}  // namespace vd
