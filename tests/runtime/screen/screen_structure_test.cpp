/*
 * Pins down the bytes ScreenBuilder lays out: a 16-byte header, then one record per field. Texts,
 * numbers, places and pictures go into an item table, and the records refer to them by item
 * number, which item_text, item_number, item_place and item_picture resolve. Words are stored low
 * byte first, and the word 0xFFFF stands for no item. The tests cut single records out with slice
 * and compare their bytes, or follow their references to the items, so a changed record layout
 * shows up here.
 */
#include "runtime/screen/screen_structure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/picture_builder.h"
#include "runtime/screen/screen_builder.h"

namespace vd {
namespace {

using namespace scr;
using Bytes = std::vector<uint8_t>;

// The bytes of one record, with fields counted from 0. The last field has no following offset, so
// its record runs to the end of the bytes.
Bytes slice(const Screen& s, size_t field) {
  const size_t from = s.data()->offsets[field];
  const size_t to = field + 1 < s.field_count() ? s.data()->offsets[field + 1] : s.bytes().size();
  return Bytes(s.bytes().begin() + static_cast<long>(from), s.bytes().begin() + static_cast<long>(to));
}

TEST(RunLengthText, DecodesRunsAndTransparentCells) {
  // A run is coded as 0xFF, the character and the count; 0x50 is 80.
  EXPECT_EQ(decode_text("\xFF\xB2\x50"), std::string(80, '\xB2'));
  // The length 9 is given because the text holds a zero, which would otherwise end it. The run
  // gives 0x4A = 74 zeros, and 3 + 74 + 3 fills the row of 80.
  const std::string panel = decode_text(std::string("\xB2\xB2\xB2\xFF\x00\x4A\xB2\xB2\xB2", 9));
  ASSERT_EQ(panel.size(), 80u);
  EXPECT_EQ(panel.substr(0, 3), "\xB2\xB2\xB2");
  EXPECT_EQ(panel.substr(3, 74), std::string(74, '\0'));
  EXPECT_EQ(panel.substr(77), "\xB2\xB2\xB2");
  // The literal is split so that C isn't read as one more hex digit of the escape.
  EXPECT_EQ(decode_text("AB\xFF" "C"), "AB");  // a code cut short ends the text
}

TEST(RunLengthText, EncodesOnlyWhatSaves) {
  // Among these are a plain 0xFF, which must survive although it also marks a run, and 300 equal
  // characters, more than a one-byte count can hold.
  for (const std::string& text : {std::string(80, '\xB2'), std::string("abc"), std::string("ab\xFF" "cd"),
                                 std::string("\xBA") + std::string(48, '\0') + "\xBA", std::string(300, '-')})
    EXPECT_EQ(decode_text(encode_text(text)), text);
  EXPECT_EQ(encode_text(std::string(80, '\xB2')), "\xFF\xB2\x50");
  // A coded run takes three bytes, so three equal characters save nothing and stay as they are.
  EXPECT_EQ(encode_text("aaab"), "aaab");
}

TEST(ScreenBytes, HeaderAndEveryFieldKindLaidOut) {
  ItemTable items;
  char answer[1] = {' '};
  const Place exit_answer = Place::memory(Shape::string(1), reinterpret_cast<uint8_t*>(answer));
  const Screen s = ScreenBuilder(window(4, 52).at(14, 15).colour(0x4F).help("MAIN"), &items)
                       .text(1, 1, std::string(50, '\xB2'))
                       .paint(2, 51, 2, 2, 0x00)
                       .keep(1, 51, 1, 2)
                       .entry(2, 41)
                       .entry(2, 43, exit_answer, pic::string(1), REQUIRED | UPPER_CASE)
                       .build();
  // Items: 0 row, 1 column (constants), 2 help text, 3 the variable, 4 the picture.
  const Bytes header(s.bytes().begin(), s.bytes().begin() + 16);
  // Byte 3 is the colour, bytes 5 and 6 the height 4 and width 52. The words 0, 1 and 2 after them
  // are the items listed above, and the last word is the field count, 5.
  EXPECT_EQ(header, (Bytes{49, 0x40, 0x80, 0x4F, 0, 4, 52, 0, 0, 1, 0, 2, 0, 0xFF, 5, 0}));
  ASSERT_EQ(s.field_count(), 5u);
  // The shaded row: run-length coded, 3 stored bytes at pool offset 4 (after "MAIN").
  EXPECT_EQ(slice(s, 0), (Bytes{11, 0xA0, 0, 0x4F, 0, 1, 1, 0xFF, 0xFF, 3, 0, 4, 0}));
  EXPECT_EQ(items.pool(4, 3), "\xFF\xB2\x32");
  EXPECT_EQ(slice(s, 1), (Bytes{54, 0, 0, 0x00, 0, 2, 51, 0xFF, 0xFF, 2, 2}));
  EXPECT_EQ(slice(s, 2), (Bytes{54, 0x51, 0, 0x00, 0, 1, 51, 0xFF, 0xFF, 1, 2}));
  // Placeholder: no help, picture, escape field or variable; the select colour the reverse.
  EXPECT_EQ(slice(s, 3), (Bytes{50, 0, 0, 0x4F, 0, 2, 41, 0xFF, 0xFF, 0x74, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF}));
  // Same shape as the placeholder, now with the two option bits, picture item 4 and variable item
  // 3 filled in.
  EXPECT_EQ(slice(s, 4), (Bytes{50, 0, 0x03, 0x4F, 0, 2, 43, 0xFF, 0xFF, 0x74, 0, 0xFF, 0xFF, 4, 0, 0xFF, 0xFF, 3, 0}));
  EXPECT_EQ(item_text(ItemRef{2}, &items), "MAIN");
  EXPECT_EQ(item_picture(ItemRef{4}, &items)->width(), 1);
}

TEST(ScreenBytes, MenusRepeatsPointsTextBoxesAndPauses) {
  ItemTable items;
  // The index is a two-byte integer holding 1, low byte first.
  char choice[10], notes[40], index[2] = {1, 0};
  const Place v = Place::memory(Shape::string(10), reinterpret_cast<uint8_t*>(choice));
  const Place n = Place::memory(Shape::string(40), reinterpret_cast<uint8_t*>(notes));
  const Place i = Place::memory(Shape::short_(), reinterpret_cast<uint8_t*>(index));
  const Screen s = ScreenBuilder(full_screen().colour(0x17), &items)
                       .menu(20, 2, v, pic::string(10), WRAP | IMMEDIATE)
                       .item(5, 4, " Cards ", message("Browse the cards") | hot_key('C'))
                       .item(6, 4, " Exit ")
                       .repeat(6, 1, 3, 0, i)
                       .display(4, 2, 20)
                       .point(4, 1, 2, 39)
                       .end_repeat()
                       .text_box(22, 2, 2, 20, n, escape_to(1))
                       .pause(24, 2, "Press Enter")
                       .build();
  ASSERT_EQ(s.field_count(), 8u);
  // A full screen is stored with height and width 0, not 25 and 80.
  EXPECT_EQ(s.height(), 0);
  EXPECT_EQ(s.width(), 0);
  const FieldRecord menu = s.field(0);
  EXPECT_EQ(slice(s, 0).size(), 21u);
  EXPECT_EQ(menu.word(19), 2);  // two items follow
  EXPECT_EQ(menu.flags(), 0x1100);
  const Bytes item = slice(s, 1);
  ASSERT_EQ(item.size(), 23u);
  EXPECT_EQ(item[0], 10);
  // The blanks around the word count: " Cards " is seven characters.
  EXPECT_EQ(item[19], 7);  // text length
  EXPECT_EQ(item_text(s.field(1).ref(15), &items), "Browse the cards");
  EXPECT_EQ(item_number(s.field(1).ref(17), &items), 'C');
  EXPECT_TRUE(s.field(2).ref(15).none());
  EXPECT_EQ(record_text(s.field(2), &items), " Exit ");

  const Bytes repeat = slice(s, 3);
  ASSERT_EQ(repeat.size(), 19u);
  // The record's own part opens with the first four arguments of repeat as single bytes; words
  // follow.
  EXPECT_EQ((Bytes(repeat.begin() + 7, repeat.end())), (Bytes{6, 1, 3, 0, 4, 0, 2, 0, 2, 0, 3, 0}));
  // Fields inside name the repeat; the point's variable is the repeat's index.
  EXPECT_EQ(s.field(4).repeat(), s.field(5).repeat());
  EXPECT_FALSE(s.field(4).repeat().none());
  EXPECT_TRUE(s.field(6).repeat().none());
  const Bytes point = slice(s, 5);
  ASSERT_EQ(point.size(), 21u);
  EXPECT_EQ(point[17], 4);
  // The last two arguments of point, 2 and 39, close its record.
  EXPECT_EQ(point[19], 2);
  EXPECT_EQ(point[20], 39);
  EXPECT_EQ(slice(s, 4).size(), 10u);  // a display string without text
  EXPECT_EQ(slice(s, 6).size(), 21u);
  // The number given to escape_to isn't stored in the record itself but as a constant in the item
  // table.
  EXPECT_EQ(item_number(s.field(6).ref(15), &items), 1);  // escape field number
  EXPECT_EQ(slice(s, 7).size(), 19u);
  EXPECT_EQ(item_text(s.field(7).ref(17), &items), "Press Enter");
}

TEST(ScreenBytes, BoxesAreTransparentInside) {
  const TextImage b = double_box(3, 50);
  ASSERT_EQ(b.rows.size(), 3u);
  EXPECT_EQ(b.rows[0], "\xC9" + std::string(48, '\xCD') + "\xBB");
  EXPECT_EQ(b.rows[1], "\xBA" + std::string(48, '\0') + "\xBA");
  const Screen s = ScreenBuilder(window(3, 50)).text(1, 1, b).build();
  // One text call with an image of three rows makes three fields, one for each row.
  ASSERT_EQ(s.field_count(), 3u);
  EXPECT_TRUE(s.field(1).has(screen_layout::kRunLength));
  // The 48 zeros inside the box shrink to three bytes, so 50 cells take five.
  EXPECT_EQ(s.field(1).byte(screen_layout::kStringLength), 5);  // BA FF 00 30 BA
  EXPECT_EQ(record_text(s.field(1), s.items()), b.rows[1]);
}

TEST(ScreenBytes, ProgramItemsResolveThroughTheProgramTable) {
  // Static because the program's table outlives this test and keeps a place that points here.
  static char global[4] = {'A', 'B', 'C', 'D'};
  const ItemRef ref = program_items().add_variable(Place::memory(Shape::string(4), reinterpret_cast<uint8_t*>(global)));
  EXPECT_TRUE(ref.of_program());
  ItemTable local;
  EXPECT_EQ(item_text(ref, &local), "ABCD");
  // This reference isn't the program's, so it is looked up in the local table, which is empty, and
  // gives a null pointer.
  EXPECT_EQ(item_place(ItemRef{0x0005}, &local), nullptr);
  EXPECT_EQ(item_text(ItemRef{}, &local), "");
}

TEST(ScreenBytes, TruncatedStructureKeepsItsWholeRecords) {
  const Screen full = ScreenBuilder(window(3, 10)).text(1, 1, "abc").paint(1, 1, 1, 1, 0x1F).build();
  // The paint record is 11 bytes long and last. Without three of them it no longer counts as a
  // field, while the text record before it stays.
  std::vector<uint8_t> cut(full.bytes().begin(), full.bytes().end() - 3);
  const Screen s(cut, full.items());
  EXPECT_EQ(s.field_count(), 1u);
}

}  // namespace
}  // namespace vd
