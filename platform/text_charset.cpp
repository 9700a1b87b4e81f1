/*
 * Picks a charset from an upper-cased setting, then copies text or expands it to UTF-8.
 */
#include "platform/text_charset.h"

#include <cstdlib>

#include "platform/cp437.h"

namespace vd::platform {

TextCharset text_charset(const char* value) {
  std::string v;
  // Null reads as empty, hence Cp437; 'u' (117) less 32 gives 'U' (85).
  for (const char* c = value ? value : ""; *c; ++c) v += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
  return v == "UTF-8" || v == "UTF8" ? TextCharset::Utf8 : TextCharset::Cp437;
}

TextCharset text_charset() { return text_charset(std::getenv(kCharsetVariable)); }

std::string in_charset(std::string_view cp437, TextCharset charset) {
  if (charset == TextCharset::Cp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 8);
  for (const char c : cp437) {
    // Where char is signed, bytes from 0x80 up are negative and would pass unconverted.
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) out += c;
    else append_utf8(out, cp437_to_unicode(b));
  }
  return out;
}

}  // namespace vd::platform
