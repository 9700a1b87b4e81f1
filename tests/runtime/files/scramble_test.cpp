/*
 * Checks the password key, the XOR scrambling, the header checksum and the CRC-16 against
 * hand-worked values, so a change that would alter stored bytes fails here.
 */
#include "runtime/files/scramble.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/files/crc16.h"

namespace vd {
namespace {

TEST(ScrambleKey, AddsLittleEndianWordsToTheStartingValue) {
  struct Case {
    std::string password;
    uint16_t key;
  };
  // "AB" is the bytes 0x41, 0x42, and the first is the low one, giving 0x4241. Each 0xFFFF word
  // adds -1 modulo 65536, so two give -2.
  const Case cases[] = {
      {"", kScrambleStart},
      {"AB", static_cast<uint16_t>(kScrambleStart + 0x4241)},
      {"ABC", static_cast<uint16_t>(kScrambleStart + 0x4241)},     // odd last character ignored
      {"AB   ", static_cast<uint16_t>(kScrambleStart + 0x4241)},   // trailing blanks removed
      {"\xFF\xFF\xFF\xFF", static_cast<uint16_t>(kScrambleStart - 2)},  // 16-bit wrap
  };
  for (const Case& c : cases) EXPECT_EQ(scramble_key(c.password), c.key) << c.password;
}

TEST(Scramble, XorsWholeWordsAndLeavesAnOddLastByte) {
  std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
  // The key's low byte 0x5A meets even offsets and 0xA5 odd ones.
  scramble(bytes, 0xA55A);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01 ^ 0x5A, 0x02 ^ 0xA5, 0x03 ^ 0x5A, 0x04 ^ 0xA5, 0x05}));
  // XOR undoes itself, so the same call also unscrambles.
  scramble(bytes, 0xA55A);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(HeaderChecksum, SumsBytesWithoutTheChecksumField) {
  std::array<uint8_t, 85> h{};
  h[0] = 0x43;
  h[84] = 0xFF;  // part of the checksum field: not counted
  h[83] = 0x12;
  h[10] = 0xF0;
  h[11] = 0x20;
  // The sum is 0x153, so a total cut to one byte would fail.
  EXPECT_EQ(header_checksum(h), 0x43 + 0xF0 + 0x20);
  h.fill(0xFF);
  // 83 of the 85 bytes count: offsets 83 and 84 are left out.
  EXPECT_EQ(header_checksum(h), static_cast<uint16_t>(83 * 0xFF));
}

TEST(Crc16Arc, MatchesTheStandardCheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(crc16_arc(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xBB3D);
  EXPECT_EQ(crc16_arc({}), 0);
}

}  // namespace
}  // namespace vd
