// Code page 437, the character set of the system's text, and Unicode. Every byte has one glyph:
// 0x01..0x1F and 0x7F are the PC's pictures (smileys, arrows, the house), 0x00 shows as a blank.
// The reverse direction accepts both the glyphs and the control characters themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd::platform {

// The Unicode character the PC shows for byte b.
char32_t cp437_to_unicode(uint8_t b);

// The byte that shows as c; nullopt when code page 437 has no such character.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

// Appends the UTF-8 form of c to out.
void append_utf8(std::string& out, char32_t c);

// Whole texts: code page 437 bytes to UTF-8, and UTF-8 to code page 437 bytes. Characters the
// code page lacks, and malformed UTF-8, become `replacement`.
std::string cp437_to_utf8(std::string_view text);
std::string utf8_to_cp437(std::string_view text, uint8_t replacement = '?');

}  // namespace vd::platform
