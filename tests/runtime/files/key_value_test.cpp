/*
 * Pins down the bytes of a key value: how numbers, text and nulls in a record are turned into a
 * form that plain byte comparison puts in the right order. A test fills a field of a blank record,
 * calls encode() with one of the declared keys, and compares the bytes, their order or the null
 * answer. File names are covered as well. These tests use no fixture, so the one that changes the
 * shared collating table has to restore it itself.
 */
#include "runtime/files/key_value.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "runtime/core/bytes.h"
#include "tests/runtime/files/key_test_support.h"

namespace vd {
namespace {

using keytest::blank_record;
using keytest::kFile;
using keytest::kKeys;

TEST(KeyFileName, Base36KeyNumberReplacesTheExtension) {
  struct Case {
    const char* data;
    int number;
    bool index;
    const char* key;
  };
  // The number is written in base 36 with two digits: 10 is 0A, 35 is 0Z and 36 is 10. A dot in a
  // directory name must not be taken for the extension, and a name without one gets it appended.
  for (const Case& c : std::initializer_list<Case>{{"CARDS2.DAT", 1, false, "CARDS2.K01"},
                                                  {"C:\\DATA\\CARDS2.DAT", 3, false, "C:\\DATA\\CARDS2.K03"},
                                                  {"/tmp/x.y/CARDS2.DAT", 10, false, "/tmp/x.y/CARDS2.K0A"},
                                                  {"CARDS2.DAT", 36, false, "CARDS2.K10"},
                                                  {"CARDS2.DAT", 35, false, "CARDS2.K0Z"},
                                                  {"CARDS2", 2, true, "CARDS2.I02"}})
    EXPECT_EQ(key_file_name(c.data, c.number, c.index), c.key) << c.data << " " << c.number;
  EXPECT_EQ(replace_extension("/a/CARDS2.K01", ".KTP"), "/a/CARDS2.KTP");
  EXPECT_EQ(replace_extension("/a/CARDS2.K01", ".BLD"), "/a/CARDS2.BLD");
}

std::vector<uint8_t> encode(const KeyDeclaration& key, const std::vector<uint8_t>& record) {
  return build_key_value(kFile, key, record.data());
}

TEST(KeyValue, NumbersEncodeMostSignificantFirstWithTheirSignRules) {
  struct Case {
    size_t key;  // index in kKeys
    size_t offset;
    std::vector<uint8_t> stored;   // little-endian or packed, as in the record
    std::vector<uint8_t> encoded;  // as in the key
  };
  // Signed numbers are turned most significant byte first and their top bit is flipped, so
  // negatives sort below positives: 0x12345678 becomes 92 34 56 78. Reals and decimals carry a
  // separate sign, so a negative one has all its bits inverted instead, which makes larger
  // magnitudes sort lower. The unsigned byte stays as it is.
  const std::vector<Case> cases = {
      {4, 58, {0x07}, {0x07}},
      {5, 59, {0x01, 0x00}, {0x80, 0x01}},
      {5, 59, {0xFF, 0xFF}, {0x7F, 0xFF}},
      {6, 61, {0x78, 0x56, 0x34, 0x12}, {0x92, 0x34, 0x56, 0x78}},
      {6, 61, {0xFE, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFE}},
      // 1.0 = 3FF0000000000000; -1.0 = BFF0000000000000 (every byte inverted).
      {7, 65, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {7, 65, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // DECIMAL(9,2): 12.50 and -12.50; zero; negative zero.
      {8, 73, {0x00, 0x00, 0x00, 0x01, 0x25, 0x00}, {0x80, 0x00, 0x00, 0x01, 0x25, 0x00}},
      {8, 73, {0x80, 0x00, 0x00, 0x01, 0x25, 0x00}, {0x7F, 0xFF, 0xFF, 0xFE, 0xDA, 0xFF}},
      {8, 73, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {8, 73, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    auto r = blank_record();
    // The rest of the record stays blank; the single-component keys used here see nothing but this
    // field.
    std::copy(c.stored.begin(), c.stored.end(), r.begin() + static_cast<ptrdiff_t>(c.offset));
    EXPECT_EQ(encode(kKeys[c.key], r), c.encoded) << kKeys[c.key].name << " case at " << c.offset;
  }
}

TEST(KeyValue, ByteOrderOfEncodedNumbersIsTheirNumericOrder) {
  std::mt19937 rng(7);
  // Both zeros are in the list, but neither is less than the other, so that pair is skipped and
  // their encodings may differ.
  std::vector<double> reals = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, 0.5, -0.5, 3.25, -3.25, 1e-300, -1e-300};
  std::vector<int32_t> longs = {0, 1, -1, INT32_MIN, INT32_MAX, 256, -256};
  for (int i = 0; i < 40; ++i) {
    reals.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
    longs.push_back(static_cast<int32_t>(rng()));
  }
  auto encoded_real = [](double d) {
    auto r = blank_record();
    uint64_t bits;
    // Copying the bits keeps the exact pattern, including the sign of negative zero, which a
    // conversion to an integer would lose.
    std::memcpy(&bits, &d, 8);
    put_u64(&r[65], bits);
    return encode(kKeys[7], r);
  };
  for (double a : reals)
    for (double b : reals)
      if (a < b) {
        EXPECT_LT(encoded_real(a), encoded_real(b)) << a << " " << b;
      }
  auto encoded_long = [](int32_t v) {
    auto r = blank_record();
    put_i32(&r[61], v);
    return encode(kKeys[6], r);
  };
  auto encoded_short = [](int16_t v) {
    auto r = blank_record();
    put_i16(&r[59], v);
    return encode(kKeys[5], r);
  };
  for (int32_t a : longs)
    for (int32_t b : longs)
      if (a < b) {
        EXPECT_LT(encoded_long(a), encoded_long(b)) << a << " " << b;
        // Narrowing keeps the low 16 bits and can reverse the order: INT32_MIN becomes 0 and
        // INT32_MAX becomes -1. The short comparison therefore needs its own test.
        if (static_cast<int16_t>(a) < static_cast<int16_t>(b)) {
          EXPECT_LT(encoded_short(static_cast<int16_t>(a)), encoded_short(static_cast<int16_t>(b)));
        }
      }
}

TEST(KeyValue, DecimalOrderPutsNegativeZeroJustBelowZero) {
  // DECIMAL(9,2) values in rising order: -100.00, -0.01, -0 (negative zero), 0, 0.01, 100.00.
  const std::vector<std::vector<uint8_t>> rising = {
      {0x80, 0x00, 0x01, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x10},
      {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00}};
  std::vector<std::vector<uint8_t>> keys;
  for (const auto& packed : rising) {
    auto r = blank_record();
    std::copy(packed.begin(), packed.end(), r.begin() + 73);
    keys.push_back(encode(kKeys[8], r));
  }
  // is_sorted accepts equal neighbours, so the next line is needed to show that negative zero, 7F
  // and five FF, differs from zero, 80 and five 00.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
}

TEST(KeyValue, NullTestLooksAtTheEncodedValue) {
  struct Case {
    const char* what;
    size_t key;
    size_t offset;
    std::vector<uint8_t> stored;
    bool null;
  };
  // Empty stored bytes leave the record blank. Both negative zeros encode to 7F followed by FF
  // bytes, yet the real counts as null and the decimal does not, so the component's type decides.
  // Keys 4 to 8 store nulls and still get the answer true here, because the test is about the
  // value and not about whether an entry is kept.
  const std::vector<Case> cases = {
      {"blank name and zero year", 0, 0, {}, true},
      {"a last name", 0, 0, {'A'}, false},
      {"a year", 0, 35, {0x00, 0x19, 0x59}, false},
      {"negative-zero year", 0, 35, {0x80, 0x00, 0x00}, false},
      {"byte zero", 4, 58, {0}, true},
      {"byte 1", 4, 58, {1}, false},
      {"short zero", 5, 59, {0, 0}, true},
      {"short 256", 5, 59, {0, 1}, false},
      {"long zero", 6, 61, {0, 0, 0, 0}, true},
      {"long -1", 6, 61, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"real zero", 7, 65, {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"real negative zero", 7, 65, {0, 0, 0, 0, 0, 0, 0, 0x80}, true},
      {"real 1", 7, 65, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, false},
      {"decimal zero", 8, 73, {0, 0, 0, 0, 0, 0}, true},
      {"decimal negative zero", 8, 73, {0x80, 0, 0, 0, 0, 0}, false},
  };
  // A key with several components is null when all of them are: a last name or a year alone makes
  // the name key not null.
  for (const Case& c : cases) {
    auto r = blank_record();
    std::copy(c.stored.begin(), c.stored.end(), r.begin() + static_cast<ptrdiff_t>(c.offset));
    EXPECT_EQ(key_value_is_null(kFile, kKeys[c.key], encode(kKeys[c.key], r)), c.null) << c.what;
  }
}

TEST(KeyValue, CaseInsensitiveKeysUseCapitalsAndTheCollatingSequence) {
  national_block().reset();
  auto small = blank_record(), capitals = blank_record();
  keytest::put_text(small, 0, 20, "mcgwire");
  keytest::put_text(capitals, 0, 20, "MCGWIRE");
  EXPECT_EQ(encode(kKeys[0], small), encode(kKeys[0], capitals));
  // A case-keeping string key: the bytes stay as they are.
  const KeyDeclaration keeps_case{"T:LAST_CASE", 0x10, keytest::kLastComponents};
  // Attribute 0x10 lacks the 0x20 bit of the other keys, so small letters are not turned into
  // capitals.
  EXPECT_NE(encode(keeps_case, small), encode(keeps_case, capitals));

  // A loaded collating sequence that weighs B below A.
  auto a = blank_record(), b = blank_record();
  keytest::put_text(a, 0, 20, "A");
  keytest::put_text(b, 0, 20, "B");
  EXPECT_LT(encode(kKeys[2], a), encode(kKeys[2], b));
  // The table gives each character its weight at the character's own position. Giving A the weight
  // of B and the reverse swaps the two, so the order seen above must turn round.
  national_block().bytes()[NationalBlock::kCollating + 'A'] = 'B';
  national_block().bytes()[NationalBlock::kCollating + 'B'] = 'A';
  national_block().set_collating(true);
  EXPECT_GT(encode(kKeys[2], a), encode(kKeys[2], b));
  // The block is shared by the process and no teardown runs here, so without this the swapped
  // weights would reach later tests.
  national_block().reset();
}

}  // namespace
}  // namespace vd
