#include "app/files.h"

#include "tests/support/hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/clear.h"

namespace vd::app {
namespace {

using test::hex;

TEST(Declarations, CardFileLayout) {
  const FileDeclaration& d = CARDS2_DECLARATION;
  EXPECT_EQ(d.attributes, 0x00A8);
  EXPECT_EQ(record_length(d), 95);
  EXPECT_EQ(d.fields.size(), 8u);
  EXPECT_EQ(d.memo.length, 120);
  EXPECT_EQ(data_offset(d), 418u);
  EXPECT_EQ(descriptor_area(d).size(), 333u);
  struct Key {
    size_t key;
    uint16_t length;
  } keys[] = {{CAR_NAME_KEY, 38}, {CAR_YEAR_KEY, 38}, {CAR_COMPANY_KEY, 58}};
  for (auto k : keys) {
    EXPECT_EQ(key_length(d, d.keys[k.key]), k.length) << d.keys[k.key].name;
    EXPECT_EQ(d.keys[k.key].attributes, 0x30);
  }
  // The fields tile the 90 bytes without gaps.
  uint16_t next = 0;
  for (const FieldDef& f : d.fields) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = static_cast<uint16_t>(f.offset + f.shape.length);
  }
  EXPECT_EQ(next, d.data_length);
}

TEST(Declarations, ConfigurationFileLayout) {
  const FileDeclaration& d = CONFIG2_DECLARATION;
  EXPECT_EQ(d.attributes, 0x00A0);
  EXPECT_EQ(record_length(d), 65);
  EXPECT_EQ(data_offset(d), 191u);
  EXPECT_EQ(d.memo.name, "NOTES");
  EXPECT_EQ(d.memo.length, 0);
  EXPECT_EQ(key_length(d, d.keys[FIG_PICTUREKEY]), 20);
}

TEST(Declarations, DescriptorBytes) {
  const std::vector<uint8_t> area = descriptor_area(CARDS2_DECLARATION);
  // The field descriptor of CAR:YEAR (the fifth): type 8, the name blank padded to 16, offset 63,
  // length 3, 5 digits, 0 decimals, no array, no picture.
  const uint8_t* year = area.data() + 4 * 27;
  EXPECT_EQ(hex(year, 27), "08 43 41 52 3A 59 45 41 52 20 20 20 20 20 20 20 20 3F 00 03 00 05 00 00 00 00 00");
  // The key descriptor of CAR:COMPANY_KEY (after two keys of three components): four components,
  // its name, attributes 0x30, length 58, then CAR:COMPANY (3, field 3, offset 35, length 20) first.
  const uint8_t* company = area.data() + 8 * 27 + 37 + 37;
  EXPECT_EQ(hex(company, 25),
            "04 43 41 52 3A 43 4F 4D 50 41 4E 59 5F 4B 45 59 20 30 3A 03 03 00 23 00 14");
  EXPECT_EQ(area.size(), 8u * 27 + 37 + 37 + 43);
}

TEST(Declarations, SharedBuffersAreBlankAtStartAndAfterClear) {
  auto blank = [] {
    return CARDS2.record.value(CAR_LASTNAME).bytes() == std::string(20, ' ') &&
           hex(CARDS2.record.data() + 63, 15) == "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" &&
           CARDS2.record.value(CAR_SCANIMAGE).bytes() == std::string(12, ' ') &&
           std::string(reinterpret_cast<const char*>(CARDS2.memo.data()), 120) == std::string(120, ' ') &&
           CONFIG2.record.whole().bytes() == std::string(60, ' ') &&
           CARDS_TXT.record.whole().bytes() == std::string(84, ' ');
  };
  auto check_blank = [&] {
    EXPECT_TRUE(blank()) << "CARDS2 [" << CARDS2.record.whole().bytes() << "] CONFIG2 ["
                         << CONFIG2.record.whole().bytes() << "] CARDS.TXT [" << CARDS_TXT.record.whole().bytes() << "]";
  };
  // At start: in a process of its own (the test program started again for this test alone), since
  // the tests before this one in the same process leave the buffers as they used them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(blank() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  CARDS2.record.set(CAR_LASTNAME, Value::of_text("Ripken"));
  CARDS2.record.set(CAR_YEAR, Value::of_long(1982));
  CARDS2.memo.set(CAR_NOTES, Value::of_text("rookie card"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CARDS2.memo.data()) + 60, 11), "rookie card");
  CARDS2.clear();
  CARDS_TXT.clear();
  CONFIG2.clear();
  check_blank();
}

TEST(Declarations, TextExportRecord) {
  const FileDeclaration& d = CARDS_TXT_DECLARATION;
  EXPECT_EQ(d.kind, FileKind::DosText);
  EXPECT_EQ(d.name, "CARDS.TXT");
  EXPECT_EQ(d.data_length, 84);
  const uint16_t widths[] = {20, 15, 20, 8, 10, 11}, offsets[] = {0, 20, 35, 55, 63, 73};
  ASSERT_EQ(d.fields.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(d.fields[i].shape.length, widths[i]);
    EXPECT_EQ(d.fields[i].offset, offsets[i]);
  }
}

}  // namespace
}  // namespace vd::app
