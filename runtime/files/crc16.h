// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0, no final XOR): the checksum the
// engine keeps of a memo buffer to tell whether a PUT changed the memo.
#pragma once

#include <cstdint>
#include <span>

namespace vd {

uint16_t crc16_arc(std::span<const uint8_t> bytes);

}  // namespace vd
