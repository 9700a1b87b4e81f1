/*
 * Stateless helpers on raw bytes: a key folded from text, an in-place XOR, and a sum that skips
 * its own field.
 */
#include "runtime/files/scramble.h"

#include "runtime/core/bytes.h"
#include "runtime/files/file_declaration.h"

namespace vd {

namespace {
constexpr size_t kChecksumOffset = 83;
}

uint16_t scramble_key(std::string_view password) {
  while (!password.empty() && password.back() == ' ') password.remove_suffix(1);
  uint16_t key = kScrambleStart;
  // For "AB" the word is 0x4241, so the key becomes 0x4456 + 0x4241 = 0x8697.
  for (size_t i = 0; i + 1 < password.size(); i += 2) {
    const uint8_t pair[2] = {static_cast<uint8_t>(password[i]), static_cast<uint8_t>(password[i + 1])};
    key = static_cast<uint16_t>(key + get_u16(pair));
  }
  return key;
}

void scramble(std::span<uint8_t> bytes, uint16_t key) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) put_u16(&bytes[i], static_cast<uint16_t>(get_u16(&bytes[i]) ^ key));
}

uint16_t header_checksum(std::span<const uint8_t> header) {
  uint16_t sum = 0;
  for (size_t i = 0; i < header.size() && i < kFileHeaderSize; ++i)
    if (i != kChecksumOffset && i != kChecksumOffset + 1) sum = static_cast<uint16_t>(sum + header[i]);
  return sum;
}

}  // namespace vd
