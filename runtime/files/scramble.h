// Scrambling of owned and encrypted data files. The scramble key is a 16-bit word computed from
// the owner password; scrambling XORs every whole little-endian 16-bit word of a buffer with the
// key (a last odd byte stays as it is), so scrambling twice gives the plain bytes back. An owned
// file's header carries a checksum of its plain bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vd {

// The value the key computation starts from. Ours: the bytes "VD" read as a little-endian word.
inline constexpr uint16_t kScrambleStart = 0x4456;

// The key of an owner password: kScrambleStart plus each 16-bit little-endian word of the text
// with trailing blanks removed, wrapping at 16 bits; an odd last character is ignored.
uint16_t scramble_key(std::string_view password);

// XORs every whole 16-bit word of bytes with key.
void scramble(std::span<uint8_t> bytes, uint16_t key);

// The 16-bit sum of the 85 plain header bytes with the checksum field (bytes 83 and 84) taken as
// zero.
uint16_t header_checksum(std::span<const uint8_t> header);

}  // namespace vd
