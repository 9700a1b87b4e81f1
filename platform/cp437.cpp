/*
 * Translates between code page 437 bytes and Unicode, for single characters and for whole strings.
 * Two glyph tables drive the forward direction. The reverse direction searches a sorted index
 * built from those same tables on first use, so a glyph changed in a table changes both ways at
 * once. The string functions add a UTF-8 encoder and a decoder around these lookups.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vd::platform {

namespace {

// The glyphs of 0x00..0x1F, then 0x7F..0xFF (0x20..0x7E are ASCII).
constexpr char32_t kLow[32] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr char32_t kHigh[129] = {
    U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Unicode -> byte for everything outside ASCII, sorted by code point for a binary search.
struct Reverse {
  // 31 low glyphs and 129 high ones fill the 160 slots exactly; a further entry needs a larger
  // array.
  std::array<std::pair<char32_t, uint8_t>, 160> entries{};
  size_t size = 0;
  Reverse() {
    // Byte 0 is left out: it shows as a blank, and a blank already maps to 0x20.
    for (int b = 1; b < 32; ++b) entries[size++] = {kLow[b], static_cast<uint8_t>(b)};
    for (int b = 0x7F; b <= 0xFF; ++b) entries[size++] = {kHigh[b - 0x7F], static_cast<uint8_t>(b)};
    // Pairs order by code point first, which is the order the binary search relies on.
    std::sort(entries.begin(), entries.begin() + static_cast<long>(size));
  }
};

const Reverse& reverse() {
  static const Reverse r;
  return r;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b < 0x7F) return b;
  // Entry 0 belongs to 0x7F, so 0xFF reads entry 128, the last one.
  return kHigh[b - 0x7F];
}

std::optional<uint8_t> unicode_to_cp437(char32_t c) {
  if (c < 0x7F) return static_cast<uint8_t>(c);  // ASCII and the control characters themselves
  const Reverse& r = reverse();
  auto end = r.entries.begin() + static_cast<long>(r.size);
  // Byte 0 makes the probe sort no later than an entry with the same code point, so the search
  // lands on that entry when there is one.
  auto it = std::lower_bound(r.entries.begin(), end, std::pair<char32_t, uint8_t>{c, 0});
  if (it != end && it->first == c) return it->second;
  // The index holds U+00DF for 0xE1, so beta needs its own case; converted back, it comes out as
  // the sharp s.
  if (c == U'\u03B2') return 0xE1;  // Greek beta is shown by the sharp s
  return std::nullopt;
}

// The lead byte carries the sequence length and the top bits, each later byte six more bits.
// U+2592 takes the three-byte branch and becomes E2 96 92.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The cast comes first because char may be signed, and a byte such as 0xB1 would otherwise turn
  // into a negative number.
  for (char ch : text) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(ch)));
  return out;
}

std::string utf8_to_cp437(std::string_view text, uint8_t replacement) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // Counts the continuation bytes the lead announces; -1 marks a byte that cannot start a
    // character, such as a stray 0x96.
    const int extra = lead < 0x80             ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
    // The last continuation byte must lie inside the text, which keeps the loop below from reading
    // past its end.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto cont = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((cont & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out += static_cast<char>(replacement);
      // Only the lead is skipped, so decoding resumes at the very next byte. A text ending in E2
      // 96 therefore yields two replacements.
      ++i;
      continue;
    }
    // A well-formed character is consumed whole, so one the code page lacks, such as U+20AC,
    // yields a single replacement.
    i += static_cast<size_t>(extra) + 1;
    const auto b = unicode_to_cp437(c);
    out += static_cast<char>(b ? *b : replacement);
  }
  return out;
}

}  // namespace vd::platform
