/*
 * Builds the 256-entry table at compile time, then folds a buffer into the checksum with one
 * lookup per byte; an empty span gives 0.
 */
#include "runtime/files/crc16.h"

#include <array>

namespace vd {

namespace {

// The reflected polynomial 0xA001, one table entry per byte value.
constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    t[i] = crc;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kTable = make_table();

}  // namespace

uint16_t crc16_arc(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  // The low byte picks the entry; the high byte shifts down.
  for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFF]);
  return crc;
}

}  // namespace vd
